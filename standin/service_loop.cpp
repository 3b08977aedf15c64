/*
 * Calls host.Service() at a fixed rate on the host's clock, sleeping until each due time and
 * resynchronising after falling over 100 ms behind.
 */
#include "standin/service_loop.h"

namespace corvala {

namespace {
constexpr uint32_t kMaxLagMs = 100;
}

uint64_t RunServiceLoop(CHost &host, uint32_t rateHz, std::optional<uint32_t> durationMs,
                        const std::atomic<bool> &stop) {
  if (rateHz == 0) rateHz = 1;
  if (rateHz > kMaxServiceRateHz) rateHz = kMaxServiceRateHz;
  CClock &clock = host.Clock();
  const uint32_t start = clock.NowMs();
  uint32_t base = start; // moves on when the loop falls behind
  uint64_t tick = 0;     // ticks since base
  uint64_t delivered = 0;
  while (!stop.load()) {
    // Each due time comes from the tick count, not by adding steps, so rounding never builds up:
    // at 300 Hz, ticks 1 to 3 fall at 3, 6 and 10 ms.
    uint32_t due = base + uint32_t(tick * 1000 / rateHz);
    if (durationMs && due - start >= *durationMs) break;
    uint32_t now = clock.NowMs();
    if (int32_t(now - due) > int32_t(kMaxLagMs)) {
      base = now;
      tick = 0;
      continue;
    }
    clock.SleepUntilMs(due);
    if (stop.load()) break;
    host.Service();
    ++delivered;
    ++tick;
  }
  return delivered;
}

} // namespace corvala
