// Error reporting, the monotonic seconds clock and byte-order helpers.
#include "artnet/private.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
void (*sErrorSink)(const char *, void *) = nullptr;
void *sErrorSinkUser = nullptr;
void (*sDivert)(const char *, void *) = nullptr;
void *sDivertUser = nullptr;
time_t (*sTimeSource)(void) = nullptr;
char sErrorText[256];

} // namespace

extern "C" {

void artnet_error(const char *fmt, ...) {
  static const char kPrefix[] = "artnet error: ";
  char buffer[2048];
  std::memcpy(buffer, kPrefix, sizeof kPrefix);
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buffer + sizeof kPrefix - 1, sizeof buffer - (sizeof kPrefix - 1), fmt, ap);
  va_end(ap);
  buffer[2047] = '\0';
  if (sDivert)
    sDivert(buffer, sDivertUser);
  else
    artnet_error_write(buffer);
}

void artnet_error_write(const char *message) {
  if (sErrorSink)
    sErrorSink(message, sErrorSinkUser);
  else
    sys_write_log(message);
}

void artnet_error_divert(void (*fn)(const char *, void *), void *user) {
  sDivert = fn;
  sDivertUser = fn ? user : nullptr;
}

void artnet_set_error_sink(void (*sink)(const char *, void *), void *user) {
  sErrorSink = sink;
  sErrorSinkUser = sink ? user : nullptr;
}

void artnet_set_time_source(time_t (*now)(void)) { sTimeSource = now; }

// Seconds of the system's steady clock: ageing, merge slots, sync and
// firmware time-outs measure spans, which a step of the wall clock (an NTP
// correction, a clock set by hand) must not stretch or cut short.
time_t artnet_now(void) {
  if (sTimeSource) return sTimeSource();
  return time_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

char *artnet_strerror(void) { return sErrorText; }

uint32_t artnet_misc_nbytes_to_32(const uint8_t bytes[4]) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

void artnet_misc_int_to_bytes(uint32_t value, uint8_t bytes[4]) {
  bytes[0] = uint8_t(value >> 24);
  bytes[1] = uint8_t(value >> 16);
  bytes[2] = uint8_t(value >> 8);
  bytes[3] = uint8_t(value);
}

int artnet_send_thread_create(void) { return ARTNET_OK; }
int artnet_send_thread_dispose(void) { return ARTNET_OK; }
int artnet_send_thread_store_packet(void) { return ARTNET_OK; }

} // extern "C"
