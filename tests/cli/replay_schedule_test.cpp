// Replay timing on a stepped clock: frames leave at their due times, a
// frame that falls behind leaves at once and the ones after it keep the
// capture's spacing, and the error statistics.
#include "cli/replay_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using corvala::CReplaySchedule;
using corvala::CTimingErrors;

// A clock that waiting moves on; Stall makes the next wait overshoot, as a
// busy machine does.
class CSteppedClock final : public corvala::CMicroClock {
public:
  int64_t NowUs() override { return mNow; }
  void SleepUntilUs(int64_t deadline) override {
    if (deadline > mNow) mNow = deadline;
    mNow += mStall;
    mStall = 0;
  }
  int64_t mNow = 5000000;
  int64_t mStall = 0;
};

// Plays the positions the way play does: wait until due, send, tell the
// schedule. Gives the send times, relative to the first.
std::vector<int64_t> Play(const std::vector<int64_t> &positions, double speed, CSteppedClock &clock,
                          size_t stallBefore = SIZE_MAX, int64_t stallUs = 0) {
  CReplaySchedule schedule(speed);
  std::vector<int64_t> sent;
  for (size_t i = 0; i < positions.size(); ++i) {
    const int64_t due = schedule.DueUs(positions[i], clock.NowUs());
    if (i == stallBefore) clock.mStall = stallUs;
    if (clock.NowUs() < due || i == stallBefore) clock.SleepUntilUs(due);
    schedule.Sent(due, clock.NowUs());
    sent.push_back(clock.NowUs());
  }
  const int64_t first = sent.empty() ? 0 : sent.front();
  for (int64_t &t : sent) t -= first;
  return sent;
}

TEST(ReplaySchedule, FramesLeaveAtTheirPositionsScaledBySpeed) {
  const std::vector<int64_t> positions = {0, 22727, 22727, 45454, 1000000};
  CSteppedClock clock;
  EXPECT_EQ(Play(positions, 1.0, clock), positions);
  EXPECT_EQ(Play(positions, 2.0, clock), (std::vector<int64_t>{0, 11364, 11364, 22727, 500000}));
}

TEST(ReplaySchedule, AFrameThatFallsBehindLeavesAtOnceAndTheRestKeepTheirSpacing) {
  // 40 Hz; the machine stalls 100 ms before the third frame.
  const std::vector<int64_t> positions = {0, 25000, 50000, 75000, 100000, 125000};
  CSteppedClock clock;
  const std::vector<int64_t> sent = Play(positions, 1.0, clock, 2, 100000);
  // The third leaves at once when the stall ends; no burst of the four
  // frames that came due meanwhile: the rest follow 25 ms apart.
  EXPECT_EQ(sent, (std::vector<int64_t>{0, 25000, 150000, 175000, 200000, 225000}));
}

TEST(ReplaySchedule, LatenessUnderAMillisecondLeavesTheScheduleAlone) {
  const std::vector<int64_t> positions = {0, 25000, 50000, 75000};
  CSteppedClock clock;
  EXPECT_EQ(Play(positions, 1.0, clock, 1, 900), (std::vector<int64_t>{0, 25900, 50000, 75000}));
}

TEST(TimingErrors, MedianAndP99InTenMicrosecondSteps) {
  CTimingErrors errors;
  EXPECT_EQ(errors.QuantileUs(0.5), 0);
  for (int i = 0; i < 98; ++i) errors.Add(i < 50 ? 35 : -42); // 98 frames within 50 us
  errors.Add(5000);
  errors.Add(1000000); // beyond the last step
  EXPECT_EQ(errors.Count(), 100u);
  EXPECT_EQ(errors.QuantileUs(0.5), 40);
  EXPECT_EQ(errors.QuantileUs(0.98), 50);
  EXPECT_EQ(errors.QuantileUs(0.99), 5010);
  EXPECT_EQ(errors.QuantileUs(1.0), 100010);
}

} // namespace
