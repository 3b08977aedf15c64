// Replay timing; see replay_schedule.h.
#include "cli/play/replay_schedule.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace corvala {

int64_t CSteadyMicroClock::NowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void CSteadyMicroClock::SleepUntilUs(int64_t deadline) {
  timespec t{};
  t.tv_sec = time_t(deadline / 1000000);
  // The absolute deadline in microseconds is split into seconds and nanoseconds; 2500001 us gives
  // 2 s and 500001000 ns.
  t.tv_nsec = long(deadline % 1000000) * 1000;
  // A signal (Ctrl-C) ends the sleep early; the caller looks at its flag.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

// The capture time is divided by the speed and rounded: at speed 2, 1000 us becomes 500 us.
int64_t CReplaySchedule::Scaled(int64_t us) const { return int64_t(std::llround(double(us) / mSpeed)); }

CReplaySchedule::CDue CReplaySchedule::Next(int64_t positionUs, int64_t nowUs) {
  if (!mStarted) {
    mStarted = true;
    // The start is set back by the first frame's scaled position, so that the first frame is due
    // at once.
    mStartUs = nowUs - Scaled(positionUs);
  }
  CDue due{mStartUs + Scaled(positionUs), 0};
  due.mSendAtUs = due.mScheduledUs;
  if (mLastSentUs != INT64_MIN)
    due.mSendAtUs = std::max(due.mSendAtUs, mLastSentUs + Scaled(positionUs - mPositionUs) / 2);
  mPositionUs = positionUs;
  return due;
}

void CReplaySchedule::Sent(int64_t sentUs) { mLastSentUs = sentUs; }

void CTimingErrors::Add(int64_t errorUs) {
  if (errorUs < 0) errorUs = -errorUs;
  const int64_t bin = errorUs / kStepUs;
  // Errors of 100 ms or more all land in the last bin.
  ++mBins[size_t(bin < int64_t(mBins.size()) ? bin : int64_t(mBins.size()) - 1)];
  ++mCount;
}

int64_t CTimingErrors::QuantileUs(double q) const {
  if (mCount == 0) return 0;
  // For 10 errors and q 0.99, the wanted rank is ceil(9.9), which is 10, so the tenth smallest
  // error decides.
  const uint64_t wanted = uint64_t(std::ceil(q * double(mCount)));
  uint64_t seen = 0;
  for (size_t i = 0; i < mBins.size(); ++i) {
    seen += mBins[i];
    if (seen >= wanted && seen > 0) return int64_t(i + 1) * kStepUs;
  }
  return int64_t(mBins.size()) * kStepUs;
}

} // namespace corvala
