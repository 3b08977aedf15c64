// This program's own syslog family. The link exports them, so the plug-in's
// engine, loaded later, binds to these instead of the C library's.
#include "support/system_log.h"

#include <cstdarg>
#include <cstdio>

namespace recvtest {

std::vector<std::string> &SystemLog() {
  static std::vector<std::string> sLines;
  return sLines;
}

namespace {
void Record(const char *format, va_list ap) {
  char line[4096];
  std::vsnprintf(line, sizeof line, format, ap);
  SystemLog().emplace_back(line);
}
} // namespace

} // namespace recvtest

extern "C" {

void openlog(const char *, int, int) {}
void closelog(void) {}

void syslog(int, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  recvtest::Record(format, ap);
  va_end(ap);
}

// The fortified form of syslog.
void __syslog_chk(int, int, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  recvtest::Record(format, ap);
  va_end(ap);
}

} // extern "C"
