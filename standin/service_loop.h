// Service messages at a steady rate, on whatever clock the host runs on.
#pragma once

#include "standin/host.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace corvala {

constexpr uint32_t kDefaultServiceRateHz = 1000;
constexpr uint32_t kMaxServiceRateHz = 100000;

// Delivers one service message every 1/rateHz s, starting now, until stop is
// set or durationMs has passed (messages due before the end are delivered).
// Falling far behind skips the missed messages instead of bursting.
// Returns the number of service messages delivered.
uint64_t RunServiceLoop(CHost &host, uint32_t rateHz, std::optional<uint32_t> durationMs,
                        const std::atomic<bool> &stop);

} // namespace corvala
