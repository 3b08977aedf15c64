// What every benchmark measures with: the calling thread's CPU clock, and
// the median of its rounds (a round on a shared machine swings widely).
#pragma once

#include <time.h>

#include <algorithm>
#include <vector>

namespace beambench {

inline double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

inline double ThreadCpuSeconds() { return ThreadCpuNs() * 1e-9; }

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 != 0 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

} // namespace beambench
