// Test support for the engine: captured error messages and a stepped clock.
#pragma once

#include "artnet/artnet.h"

#include <ctime>
#include <string>
#include <vector>

namespace beamtest {

// Takes engine errors for its lifetime instead of the system log.
class ErrorCapture {
public:
  ErrorCapture() { artnet_set_error_sink(&Sink, this); }
  ~ErrorCapture() { artnet_set_error_sink(nullptr, nullptr); }
  ErrorCapture(const ErrorCapture &) = delete;
  ErrorCapture &operator=(const ErrorCapture &) = delete;

  std::vector<std::string> messages;
  void Clear() { messages.clear(); }
  std::string Last() const { return messages.empty() ? std::string() : messages.back(); }

private:
  static void Sink(const char *message, void *user) {
    static_cast<ErrorCapture *>(user)->messages.emplace_back(message);
  }
};

// The engine's seconds clock, stepped by the test.
class FakeClock {
public:
  explicit FakeClock(time_t start = 100000) {
    sNow = start;
    artnet_set_time_source(&Now);
  }
  ~FakeClock() { artnet_set_time_source(nullptr); }
  FakeClock(const FakeClock &) = delete;
  FakeClock &operator=(const FakeClock &) = delete;

  void Advance(time_t seconds) { sNow += seconds; }
  time_t now() const { return sNow; }

private:
  static time_t Now() { return sNow; }
  static inline time_t sNow = 0;
};

} // namespace beamtest
