// Waiting for standard input on Windows, where a pipe cannot be waited on;
// see frame_input.h.
#include "cli/send/frame_input.h"

#include <windows.h>
#include <io.h>

namespace corvala {

bool InputWaiting(int fd, int waitMs) {
  HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  switch (GetFileType(in)) {
  case FILE_TYPE_PIPE: {
    // A pipe says what it holds; a closed one fails, and the read then
    // finds its end.
    const ULONGLONG end = GetTickCount64() + ULONGLONG(waitMs);
    for (;;) {
      DWORD held = 0;
      if (!PeekNamedPipe(in, nullptr, 0, nullptr, &held, nullptr) || held > 0) return true;
      if (GetTickCount64() >= end) return false;
      Sleep(1);
    }
  }
  case FILE_TYPE_CHAR: // a console is signalled while input waits
    return WaitForSingleObject(in, DWORD(waitMs)) == WAIT_OBJECT_0;
  default: // a file never makes a read wait
    return true;
  }
}

} // namespace corvala
