#include "nodes/wait_readable.h"

#include "artnet/artnet.h"

int WaitMilliseconds(int32_t inMicroseconds) {
  return inMicroseconds <= 0 ? 0 : int((int64_t(inMicroseconds) + 999) / 1000);
}

#ifdef _WIN32
#include <winsock2.h>

// A Windows fd_set is a list of handles, so select has no descriptor limit.
int WaitReadable(const int32_t *inDescriptors, int inCount, int32_t inMicroseconds) {
  fd_set set;
  FD_ZERO(&set);
  for (int i = 0; i < inCount; ++i) FD_SET(static_cast<SOCKET>(inDescriptors[i]), &set);
  timeval timeout = {0, inMicroseconds};
  return select(0, &set, nullptr, nullptr, &timeout);
}
#else
#include <poll.h>
#include <time.h>

// poll takes any descriptor; select with FD_SET would write past its set
// for descriptors at or beyond FD_SETSIZE.
int WaitReadable(const int32_t *inDescriptors, int inCount, int32_t inMicroseconds) {
  pollfd pfds[ARTNET_MAX_SOCKETS];
  if (inCount > ARTNET_MAX_SOCKETS) inCount = ARTNET_MAX_SOCKETS;
  for (int i = 0; i < inCount; ++i) pfds[i] = {inDescriptors[i], POLLIN, 0};
#ifdef __linux__
  timespec timeout = {inMicroseconds / 1000000, (inMicroseconds % 1000000) * 1000L};
  return ppoll(pfds, nfds_t(inCount), &timeout, nullptr);
#else
  return poll(pfds, nfds_t(inCount), WaitMilliseconds(inMicroseconds));
#endif
}
#endif
