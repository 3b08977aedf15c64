#include "nodes/wait_readable.h"

#ifdef _WIN32
#include <winsock2.h>

// A Windows fd_set is a list of handles, so select has no descriptor limit.
int WaitReadable(int32_t inDescriptor, int32_t inMicroseconds) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<SOCKET>(inDescriptor), &set);
  timeval timeout = {0, inMicroseconds};
  return select(0, &set, nullptr, nullptr, &timeout);
}
#else
#include <poll.h>
#include <time.h>

// poll takes any descriptor; select with FD_SET would write past its set
// for descriptors at or beyond FD_SETSIZE.
int WaitReadable(int32_t inDescriptor, int32_t inMicroseconds) {
  pollfd pfd = {inDescriptor, POLLIN, 0};
#ifdef __linux__
  timespec timeout = {inMicroseconds / 1000000, (inMicroseconds % 1000000) * 1000L};
  return ppoll(&pfd, 1, &timeout, nullptr);
#else
  return poll(&pfd, 1, inMicroseconds / 1000);
#endif
}
#endif
