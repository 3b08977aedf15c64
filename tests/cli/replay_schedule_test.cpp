// Replay timing on a stepped clock: frames leave at their due times, a
// frame that falls behind leaves at once and the ones after it keep the
// capture's spacing, and the error statistics.
#include "cli/play/replay_schedule.h"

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

// Plays the positions the way play does: wait until it is time, send, tell
// the schedule. Gives the send times, relative to the first, and how far
// each was from where the capture puts it.
std::vector<int64_t> Play(const std::vector<int64_t> &positions, double speed, CSteppedClock &clock,
                          size_t stallBefore = SIZE_MAX, int64_t stallUs = 0, std::vector<int64_t> *outLate = nullptr) {
  CReplaySchedule schedule(speed);
  std::vector<int64_t> sent;
  for (size_t i = 0; i < positions.size(); ++i) {
    const CReplaySchedule::CDue due = schedule.Next(positions[i], clock.NowUs());
    if (i == stallBefore) clock.mStall = stallUs;
    if (clock.NowUs() < due.mSendAtUs || i == stallBefore) clock.SleepUntilUs(due.mSendAtUs);
    schedule.Sent(clock.NowUs());
    sent.push_back(clock.NowUs());
    if (outLate) outLate->push_back(clock.NowUs() - due.mScheduledUs);
  }
  const int64_t first = sent.empty() ? 0 : sent.front();
  for (int64_t &t : sent) t -= first;
  return sent;
}

TEST(ReplaySchedule, FramesLeaveAtTheirPositionsScaledBySpeed) {
  const std::vector<int64_t> positions = {0, 22727, 22727, 45454, 1000000};
  CSteppedClock clock;
  std::vector<int64_t> late;
  EXPECT_EQ(Play(positions, 1.0, clock, SIZE_MAX, 0, &late), positions);
  EXPECT_EQ(late, std::vector<int64_t>(positions.size(), 0));
  EXPECT_EQ(Play(positions, 2.0, clock), (std::vector<int64_t>{0, 11364, 11364, 22727, 500000}));
}

TEST(ReplaySchedule, AFrameThatFallsBehindLeavesAtOnceAndTheRestCatchUpWithoutABurst) {
  // 40 Hz; the machine stalls 100 ms before the third frame.
  std::vector<int64_t> positions;
  for (int64_t p = 0; p <= 300000; p += 25000) positions.push_back(p);
  CSteppedClock clock;
  std::vector<int64_t> late;
  const std::vector<int64_t> sent = Play(positions, 1.0, clock, 2, 100000, &late);
  // The third leaves when the stall ends; the four that came due meanwhile
  // follow 12.5 ms apart, not together, until the replay is back on time.
  EXPECT_EQ(sent, (std::vector<int64_t>{0, 25000, 150000, 162500, 175000, 187500, 200000, 212500, 225000, 237500,
                                        250000, 275000, 300000}));
  EXPECT_EQ(late, (std::vector<int64_t>{0, 0, 100000, 87500, 75000, 62500, 50000, 37500, 25000, 12500, 0, 0, 0}));
}

TEST(ReplaySchedule, FramesOfOneInstantStayTogetherWhenLate) {
  // Four universes of one console frame, then the next frame 25 ms on.
  const std::vector<int64_t> positions = {0, 0, 0, 0, 25000, 25000};
  CSteppedClock clock;
  EXPECT_EQ(Play(positions, 1.0, clock, 1, 3000), (std::vector<int64_t>{0, 3000, 3000, 3000, 25000, 25000}));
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
