// The host's millisecond clock. The program runs on the steady clock; tests
// step a manual one, and waiting on it just moves it on.
#pragma once

#include <chrono>
#include <cstdint>

namespace corvala {

class CClock {
public:
  virtual ~CClock() = default;
  virtual uint32_t NowMs() = 0; // wraps after 2^32 ms
  virtual void SleepUntilMs(uint32_t deadline) = 0;
};

class CSteadyClock final : public CClock {
public:
  uint32_t NowMs() override;
  void SleepUntilMs(uint32_t deadline) override;

private:
  std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
};

class CManualClock final : public CClock {
public:
  explicit CManualClock(uint32_t start = 1000) : mNow(start) {}
  uint32_t NowMs() override { return mNow; }
  void SleepUntilMs(uint32_t deadline) override {
    if (int32_t(deadline - mNow) > 0) mNow = deadline;
  }
  void Advance(uint32_t ms) { mNow += ms; }
  void Set(uint32_t now) { mNow = now; }

private:
  uint32_t mNow;
};

} // namespace corvala
