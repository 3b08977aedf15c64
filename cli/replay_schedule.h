// When play sends each frame: at its capture position (from the first
// frame, divided by the speed) after the start. The program waits on the
// steady clock by sleeping until the due time (no busy loop); tests step a
// manual clock.
#pragma once

#include <array>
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

class CReplaySchedule {
public:
  // A frame sent later than this moves the rest of the schedule along.
  static constexpr int64_t kLateUs = 1000;

  explicit CReplaySchedule(double speed) : mSpeed(speed) {}
  // The clock time at which the frame at positionUs is due; the first call
  // starts the schedule at nowUs.
  int64_t DueUs(int64_t positionUs, int64_t nowUs);
  // After a frame due at dueUs went out at sentUs. One that was late shifts
  // every later frame by its lateness: the frames behind it keep the
  // capture's spacing instead of going out together to catch up.
  void Sent(int64_t dueUs, int64_t sentUs);

private:
  double mSpeed;
  bool mStarted = false;
  int64_t mStartUs = 0;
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
