/*
 * Reports steady-clock milliseconds since construction, truncated to 32 bits; a sleep is skipped
 * when the wrapping signed difference shows the deadline already passed.
 */
#include "standin/clock.h"

#include <thread>

namespace corvala {

uint32_t CSteadyClock::NowMs() {
  auto elapsed = std::chrono::steady_clock::now() - mStart;
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void CSteadyClock::SleepUntilMs(uint32_t deadline) {
  int32_t wait = int32_t(deadline - NowMs());
  if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
}

} // namespace corvala
