// When play sends each frame: at its capture position (from the first
// frame, divided by the speed) after the start. The program waits on the
// steady clock by sleeping until the due time (no busy loop); tests step a
// manual clock.
#pragma once

#include <array>
#include <climits>
#include <cstdint>

namespace corvala {

class CMicroClock {
public:
  virtual ~CMicroClock() = default;
  virtual int64_t NowUs() = 0;
  virtual void SleepUntilUs(int64_t deadline) = 0;
};

// CLOCK_MONOTONIC, sleeping with clock_nanosleep to an absolute time.
class CSteadyMicroClock final : public CMicroClock {
public:
  int64_t NowUs() override;
  void SleepUntilUs(int64_t deadline) override;
};

// A frame is due at its capture position (from the first frame, divided by
// the speed) after the start. One that falls behind goes out at once; the
// frames behind it then go out at no less than half their captured spacing,
// so that the replay catches up within a few frames instead of sending every
// overdue frame in one burst, and does not drift from the capture's clock.
class CReplaySchedule {
public:
  explicit CReplaySchedule(double speed) : mSpeed(speed) {}

  struct CDue {
    int64_t mScheduledUs; // where the capture puts it
    int64_t mSendAtUs;    // when to send it: later while catching up
  };
  // The frame at positionUs; the first call starts the schedule at nowUs.
  CDue Next(int64_t positionUs, int64_t nowUs);
  // The frame Next gave went out at sentUs.
  void Sent(int64_t sentUs);

private:
  int64_t Scaled(int64_t us) const;

  double mSpeed;
  bool mStarted = false;
  int64_t mStartUs = 0;
  int64_t mPositionUs = 0; // of the last frame Next gave
  int64_t mLastSentUs = INT64_MIN;
};

// How far frames left from their due times, |sent - due|, in 10 us steps
// up to 100 ms: fixed memory however long the replay.
class CTimingErrors {
public:
  void Add(int64_t errorUs);
  uint64_t Count() const { return mCount; }
  // The error at or below which the fraction q of frames left (0 < q <= 1),
  // to the step's upper bound.
  int64_t QuantileUs(double q) const;

private:
  static constexpr int64_t kStepUs = 10;
  std::array<uint32_t, 10001> mBins{}; // the last: 100 ms and more
  uint64_t mCount = 0;
};

} // namespace corvala
