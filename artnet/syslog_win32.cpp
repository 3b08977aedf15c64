// The Windows side of system.h, log part: engine errors to the Windows event
// log, as error events of "corvala-log".
#include "artnet/private.h"

#include <windows.h>

extern "C" void sys_write_log(const char *text) {
  HANDLE source = RegisterEventSourceA(nullptr, "corvala-log");
  if (!source) return; // no event source: the message is dropped
  const char *strings[1] = {text};
  ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}
