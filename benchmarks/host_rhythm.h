// The rhythm of a real host, for the benchmarks that serve plug-ins as one
// does: a millisecond clock and a sleep to the next millisecond.
#pragma once

#include <time.h>

#include <cstdint>

namespace beambench {

inline uint32_t SteadyMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint32_t(uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000);
}

inline void SleepToNextMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_nsec = (t.tv_nsec / 1000000 + 1) * 1000000;
  if (t.tv_nsec >= 1000000000) {
    t.tv_sec++;
    t.tv_nsec -= 1000000000;
  }
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

} // namespace beambench
