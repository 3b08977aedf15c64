/*
 * Counts the plug-in's calls into the system. socket, getifaddrs, sendto, ppoll, recvfrom,
 * recvmmsg and epoll_wait are defined here, and each one bumps a field of one shared SystemCalls.
 * It then calls the next definition of the same name, found through dlsym. Tests read Calls()
 * before and after an action and compare the fields.
 */
#include "support/calls.h"

#include <dlfcn.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace recoverytest {

SystemCalls &Calls() {
  // Built on first use, so a wrapper that runs before other statics are initialized still finds
  // it.
  static SystemCalls sCalls;
  return sCalls;
}

} // namespace recoverytest

namespace {
// RTLD_NEXT skips this object and looks the name up in the objects loaded after it, so the result
// is the C library's function rather than this wrapper.
template <typename F> F Real(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }
} // namespace

extern "C" {

int socket(int domain, int type, int protocol) {
  // The lookup runs once per wrapper. The count comes before the call, so failing calls are
  // counted too.
  static auto sReal = Real<int (*)(int, int, int)>("socket");
  ++recoverytest::Calls().sockets;
  return sReal(domain, type, protocol);
}

int getifaddrs(struct ifaddrs **list) {
  static auto sReal = Real<int (*)(struct ifaddrs **)>("getifaddrs");
  ++recoverytest::Calls().interfaceLists;
  return sReal(list);
}

ssize_t sendto(int fd, const void *data, size_t length, int flags, const struct sockaddr *to, socklen_t toLength) {
  static auto sReal = Real<ssize_t (*)(int, const void *, size_t, int, const struct sockaddr *, socklen_t)>("sendto");
  ++recoverytest::Calls().sends;
  return sReal(fd, data, length, flags, to, toLength);
}

int ppoll(struct pollfd *fds, nfds_t count, const struct timespec *timeout, const sigset_t *mask) {
  static auto sReal = Real<int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *)>("ppoll");
  // ppoll and epoll_wait share one counter, so a test sees waits whichever call the plug-in uses.
  ++recoverytest::Calls().waits;
  return sReal(fds, count, timeout, mask);
}

ssize_t recvfrom(int fd, void *data, size_t size, int flags, struct sockaddr *from, socklen_t *fromLength) {
  static auto sReal = Real<ssize_t (*)(int, void *, size_t, int, struct sockaddr *, socklen_t *)>("recvfrom");
  ++recoverytest::Calls().reads;
  return sReal(fd, data, size, flags, from, fromLength);
}

int recvmmsg(int fd, struct mmsghdr *messages, unsigned int count, int flags, struct timespec *timeout) {
  static auto sReal = Real<int (*)(int, struct mmsghdr *, unsigned int, int, struct timespec *)>("recvmmsg");
  // One recvmmsg call counts as one read, however many datagrams it returns.
  ++recoverytest::Calls().reads;
  return sReal(fd, messages, count, flags, timeout);
}

int epoll_wait(int set, struct epoll_event *events, int most, int timeout) {
  static auto sReal = Real<int (*)(int, struct epoll_event *, int, int)>("epoll_wait");
  ++recoverytest::Calls().waits;
  return sReal(set, events, most, timeout);
}

} // extern "C"
