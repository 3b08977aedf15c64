// The POSIX side of system.h, log part: engine errors to the system log, at
// error priority.
#include "artnet/private.h"

#include <syslog.h>

extern "C" void sys_write_log(const char *text) {
  openlog(nullptr, LOG_PID | LOG_CONS, LOG_USER);
  syslog(LOG_ERR, "%s", text);
  closelog();
}
