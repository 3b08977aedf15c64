// Waiting for standard input on POSIX systems; see frame_input.h.
#include "cli/send/frame_input.h"

#include <poll.h>

namespace corvala {

bool InputWaiting(int fd, int waitMs) {
  pollfd in = {fd, POLLIN, 0};
  return poll(&in, 1, waitMs) > 0;
}

} // namespace corvala
