// What a plug-in writes to the system log (a socket it could not bind, an
// interface it could not find) also shows on standard error, one line each,
// so that the tool says why a node is not active; it still goes on to the
// system log. The program exports syslog (see CMakeLists.txt), so a plug-in
// loaded into it logs through here.
#if defined(__linux__)
#include <syslog.h>

#include <cstdarg>
#include <cstdio>

namespace {

void Show(int priority, const char *format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  char line[2048];
  std::vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  std::fprintf(stderr, "corvala: %s\n", line);
  vsyslog(priority, format, ap);
}

} // namespace

extern "C" {

void syslog(int priority, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  Show(priority, format, ap);
  va_end(ap);
}

// The fortified form of syslog.
void __syslog_chk(int priority, int, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  Show(priority, format, ap);
  va_end(ap);
}

} // extern "C"
#endif
