// The frames of `corvala send` from its input: the clock reads the input while
// the host waits, and ends the service loop on an interrupt or once the input
// has ended and the linger is over.
#include "cli/send/frame_input.h"
#include "standin/service_loop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using namespace corvala;

enum : uint16_t { kOutTicks = 4 };
constexpr uint32_t kNever = 2000;

class FrameInput : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(pipe(mPipe), 0);
    CPlugin *plugin = mHost.Load(PROBE_PLUGIN, nullptr);
    ASSERT_NE(plugin, nullptr);
    mInst = mHost.CreateInstance(*plugin);
    mHost.Activate(*mInst);
  }
  void TearDown() override {
    mHost.mOnOutput = nullptr;
    CloseWriter();
    close(mPipe[0]);
  }
  void Write(const std::string &text) { ASSERT_EQ(write(mPipe[1], text.data(), text.size()), ssize_t(text.size())); }
  void CloseWriter() {
    if (mPipe[1] >= 0) close(mPipe[1]);
    mPipe[1] = -1;
  }
  // The service loop at 1 kHz; the milliseconds it took. Where the clock
  // should end it, a long duration stands for "never".
  long long Run(std::optional<uint32_t> durationMs) {
    const auto start = std::chrono::steady_clock::now();
    mMessages = RunServiceLoop(mHost, 1000, durationMs, mClock.Done());
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  }

  int mPipe[2] = {-1, -1};
  CInputClock mClock;
  CHost mHost{mClock};
  CInstance *mInst = nullptr;
  uint64_t mMessages = 0;
};

TEST_F(FrameInput, TheInputsEndEndsTheLoopAfterTheLinger) {
  CFrameFeed feed(*mInst, mPipe[0]);
  Write("01\n\n# comment\n02 03\n04");
  CloseWriter();
  mClock.ReadInto(feed, 30);
  testing::internal::CaptureStderr();
  const long long tookMs = Run(kNever);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(feed.FramesSet(), 3u) << "the last line needs no newline";
  EXPECT_GE(tookMs, 29); // whole milliseconds on both sides
  EXPECT_LT(tookMs, 1000);
  EXPECT_GT(mMessages, 1u) << "serviced while it lingered";
}

TEST_F(FrameInput, WithoutALingerTheDurationEndsTheLoop) {
  CFrameFeed feed(*mInst, mPipe[0]);
  CloseWriter();
  mClock.ReadInto(feed, std::nullopt);
  EXPECT_GE(Run(40), 38); // whole milliseconds on both sides
  EXPECT_GT(mMessages, 1u);
  EXPECT_LE(mMessages, 40u);
  EXPECT_EQ(feed.FramesSet(), 0u);
}

TEST_F(FrameInput, AnInterruptEndsTheLoopWhileTheInputStaysOpen) {
  CFrameFeed feed(*mInst, mPipe[0]);
  std::atomic<bool> interrupted{false};
  mClock.EndOn(interrupted);
  mClock.ReadInto(feed, 30);
  mHost.mOnOutput = [&](CInstance &inst, uint16_t index1) {
    if (index1 != kOutTicks) return;
    if (inst.Output(kOutTicks)->mValue.Int() == 5) Write("7F\nzz\n");
    if (inst.Output(kOutTicks)->mValue.Int() == 20) interrupted = true;
  };
  testing::internal::CaptureStderr();
  Run(kNever);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvala: line 2: 'z' is not a hexadecimal digit\n");
  EXPECT_EQ(mMessages, 20u);
  EXPECT_EQ(feed.FramesSet(), 1u);
  EXPECT_TRUE(mClock.Done().load());
}

} // namespace
