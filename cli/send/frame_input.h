// The frames of `corvala send` from standard input: a feed that sets each
// line as the instance's raw_dmx, and the host clock that reads the input
// into it while the host waits, as the monitor's clock draws (so the
// service loop stays the only loop). The tool's send command only.
#pragma once

#include "standin/clock.h"
#include "standin/instance.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace corvala {

// Whether fd has input, or its end, within waitMs: one per system
// (frame_input_posix.cpp, frame_input_win32.cpp).
bool InputWaiting(int fd, int waitMs);

class CFrameFeed {
public:
  // Reads the descriptor fd (standard input for the tool).
  CFrameFeed(CInstance &inst, int fd) : mInst(inst), mFd(fd) {}
  // One line of input: blank lines and # comments are skipped, a bad line is
  // reported with its number and skipped.
  void Line(std::string line);
  // Takes what the input has; false at its end.
  bool Read();
  int Fd() const { return mFd; }
  uint64_t FramesSet() const { return mFramesSet; }
  void CountOne() { ++mFramesSet; }

private:
  CInstance &mInst;
  int mFd;
  std::string mPartial;
  uint64_t mLineNumber = 0;
  uint64_t mFramesSet = 0;
};

// The steady clock. Once told to read, it takes the feed's input into it
// while the host waits; Done() ends the service loop when the interrupt flag
// is set, or lingerMs after the input has ended.
class CInputClock final : public CClock {
public:
  uint32_t NowMs() override { return mSteady.NowMs(); }
  void SleepUntilMs(uint32_t deadline) override;
  void EndOn(const std::atomic<bool> &interrupted) { mInterrupted = &interrupted; }
  // Without lingerMs the end of the input ends nothing.
  void ReadInto(CFrameFeed &feed, std::optional<uint32_t> lingerMs) {
    mFeed = &feed;
    mLingerMs = lingerMs;
  }
  const std::atomic<bool> &Done() const { return mDone; }

private:
  CSteadyClock mSteady;
  const std::atomic<bool> *mInterrupted = nullptr;
  CFrameFeed *mFeed = nullptr;
  std::optional<uint32_t> mLingerMs;
  std::optional<uint32_t> mEndAt;
  std::atomic<bool> mDone{false};
};

} // namespace corvala
