// The POSIX side of system.h, network part: the interface list, the node's
// UDP sockets, waiting for and receiving datagrams (a batch per call with
// Linux's recvmmsg), sending one.
#include "artnet/private.h"

#include <arpa/inet.h>
#if defined(__linux__)
#include <linux/filter.h>
#endif
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#if defined(__linux__)
#include <sys/epoll.h>
#endif
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
constexpr ifconf_layout_s IFCONF_LAYOUT = {1, 0};
#else
constexpr ifconf_layout_s IFCONF_LAYOUT = {0, sizeof(struct ifreq)};
#endif

struct iface_walk {
  int sd;
  iface_s *head = nullptr, *tail = nullptr;
};

// Reads one IPv4 entry's flags and broadcast address into a new record.
int add_iface(const char *name, uint32_t ip, void *user) {
  auto *walk = static_cast<iface_walk *>(user);
  struct ifreq req;
  std::memset(&req, 0, sizeof req);
  std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
  if (ioctl(walk->sd, SIOCGIFFLAGS, &req) < 0) {
    artnet_error("%s : ioctl error %s", "get_ifaces", artnet_net_last_error());
    return ARTNET_ERR_NET;
  }
  const int flags = req.ifr_flags;
  if (!(flags & IFF_UP)) return ARTNET_OK;

  iface_s *iface = new_iface(&walk->head, &walk->tail);
  if (!iface) return ARTNET_OK; // skip this interface, as the adapter-list variant does
  iface->ip_addr = ip;
  std::strncpy(iface->if_name, name, sizeof iface->if_name - 1);
  if (flags & IFF_LOOPBACK) {
    // Programs on this computer only; its broadcast is loopback's where the
    // system has one, else the address itself.
    iface->loopback = 1;
    const uint32_t local = sys_local_broadcast();
    iface->bcast_addr = local != 0 ? local : ip;
    return ARTNET_OK;
  }
  // A link without carrier, or a point-to-point tunnel, is no place for
  // broadcast traffic nobody asked to send there.
  iface->can_default = (flags & IFF_RUNNING) && (flags & IFF_BROADCAST);
  if (flags & IFF_BROADCAST) {
    if (ioctl(walk->sd, SIOCGIFBRDADDR, &req) < 0) {
      artnet_error("%s : ioctl error %s", "get_ifaces", artnet_net_last_error());
      return ARTNET_ERR_NET;
    }
    struct sockaddr_in sin;
    std::memcpy(&sin, &req.ifr_broadaddr, sizeof sin);
    iface->bcast_addr = sin.sin_addr.s_addr;
  }
  return ARTNET_OK;
}

} // namespace

extern "C" {

int sys_list_interfaces(iface_s **result) {
  *result = nullptr;
  int sd = socket(AF_INET, SOCK_DGRAM, 0);
  if (sd < 0) {
    artnet_error("%s : Could not create socket %s", "get_ifaces", artnet_net_last_error());
    return ARTNET_ERR_NET;
  }

  char *buf = nullptr;
  struct ifconf ifc;
  int last_len = -1;
  for (int size = 320;; size += 160) {
    char *grown = static_cast<char *>(std::realloc(buf, size_t(size)));
    if (!grown) {
      artnet_error("%s : malloc error %s", "get_ifaces", artnet_net_last_error());
      std::free(buf);
      close(sd);
      return ARTNET_ERR_MEM;
    }
    buf = grown;
    ifc.ifc_len = size;
    ifc.ifc_buf = buf;
    if (ioctl(sd, SIOCGIFCONF, &ifc) < 0) {
      if (errno != EINVAL || last_len != -1) {
        artnet_error("%s : ioctl error %s", "get_ifaces", artnet_net_last_error());
        std::free(buf);
        close(sd);
        return ARTNET_ERR_NET;
      }
    } else {
      if (ifc.ifc_len == last_len) break;
      last_len = ifc.ifc_len;
    }
  }

  iface_walk walk{sd};
  int ret = ifconf_walk(reinterpret_cast<const uint8_t *>(buf), size_t(ifc.ifc_len), IFCONF_LAYOUT, add_iface, &walk);
  std::free(buf);
  close(sd);
  if (ret != ARTNET_OK) {
    free_ifaces(walk.head);
    return ret;
  }
  *result = walk.head;
  return ARTNET_OK;
}

const char *artnet_net_last_error(void) { return std::strerror(errno); }

uint32_t sys_inet_addr(const char *text) { return inet_addr(text); }

namespace {

int open_bound_socket(uint32_t ip, int32_t *result) {
  int sd = socket(AF_INET, SOCK_DGRAM, 0);
  if (sd < 0) {
    artnet_error("Could not create socket %s", artnet_net_last_error());
    return ARTNET_ERR_NET;
  }
  int one = 1;
  struct sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = ip;
  sa.sin_port = htons(uint16_t(ARTNET_PORT));
  if (setsockopt(sd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) < 0 ||
      // Both reuse options: a program that holds the port with either one
      // (Qt-based consoles use SO_REUSEADDR alone) leaves room for us.
      setsockopt(sd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
      setsockopt(sd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) < 0 ||
      bind(sd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) < 0) {
    // Both options are set: only a program that shares the port with no one
    // keeps it from us.
    const bool held = errno == EADDRINUSE;
    artnet_error("Failed to bind to socket %s%s", artnet_net_last_error(),
                 held ? " (another program holds port 6454 and shares it with no one)" : "");
    artnet_net_close(sd);
    return ARTNET_ERR_NET;
  }
  *result = sd;
  return ARTNET_OK;
}

} // namespace

int sys_open_socket(uint32_t, int32_t *result) { return open_bound_socket(htonl(INADDR_ANY), result); }

#if defined(__linux__)
// A classic socket filter on the Art-Net OpCode (the UDP payload's bytes 8
// and 9, little-endian; the filter sees the datagram from its UDP header on).
// Should the system refuse it, the engine ignores them as it reads.
int sys_keep_dmx_off(int32_t sd, int keep_off) {
  if (!keep_off) {
    const int unused = 0;
    setsockopt(sd, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused);
    return 1;
  }
  constexpr uint32_t UDP_HEADER = 8;
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, UDP_HEADER + 8), // the OpCode, read big-endian
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x0050, 2, 0),   // ArtDmx 0x5000
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x0052, 1, 0),   // ArtSync 0x5200
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  struct sock_fprog program = {sizeof code / sizeof code[0], code};
  return setsockopt(sd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

uint32_t sys_local_broadcast(void) { return htonl(LOOPBACK_BROADCAST_IP); }
#else
int sys_keep_dmx_off(int32_t, int) { return 0; } // the engine ignores them as it reads

uint32_t sys_local_broadcast(void) { return 0; }
#endif

// A socket bound to a unicast address gets no broadcasts here, so nothing
// arrives on both.
int sys_open_own_socket(uint32_t ip, int32_t *result) { return open_bound_socket(ip, result); }

int artnet_net_close(int sd) {
  if (close(sd) < 0) {
    artnet_error("%s", artnet_net_last_error());
    return ARTNET_ERR_NET;
  }
  return ARTNET_OK;
}

// poll takes any descriptor; select with FD_SET would write past its set
// for descriptors at or beyond FD_SETSIZE.
int sys_wait_readable(const int32_t *sds, int count, int64_t microseconds) {
  struct pollfd pfds[ARTNET_MAX_SOCKETS];
  if (count > ARTNET_MAX_SOCKETS) count = ARTNET_MAX_SOCKETS;
  for (int i = 0; i < count; ++i) pfds[i] = {sds[i], POLLIN, 0};
  if (microseconds < 0) microseconds = 0;
#if defined(__linux__)
  const struct timespec timeout = {time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000L};
  int ready = ppoll(pfds, nfds_t(count), &timeout, nullptr);
#else
  int ready = poll(pfds, nfds_t(count), artnet_wait_milliseconds(microseconds));
#endif
  if (ready < 0) return errno == EINTR ? NET_SKIPPED : NET_FAILED;
  return ready > 0 ? 1 : 0;
}

#if defined(__linux__)
// An idle look at an event set costs a third of an empty receive, and one
// look serves both sockets.
int32_t sys_open_look(const int32_t *sds, int count) {
  const int look = epoll_create1(EPOLL_CLOEXEC);
  if (look < 0) return -1;
  for (int i = 0; i < count; ++i) {
    struct epoll_event event;
    std::memset(&event, 0, sizeof event);
    event.events = EPOLLIN;
    event.data.fd = sds[i];
    if (epoll_ctl(look, EPOLL_CTL_ADD, sds[i], &event) < 0) {
      close(look);
      return -1;
    }
  }
  return look;
}

int sys_look(int32_t look, int32_t *sds, int count) {
  struct epoll_event events[ARTNET_MAX_SOCKETS];
  const int got = epoll_wait(look, events, ARTNET_MAX_SOCKETS, 0);
  if (got < 0) return errno == EINTR ? NET_SKIPPED : NET_FAILED;
  int ready = 0;
  for (int i = 0; i < count; ++i) {
    bool found = false;
    for (int k = 0; k < got; ++k) found = found || events[k].data.fd == sds[i];
    if (found) sds[ready++] = sds[i];
  }
  return ready;
}
#else
// Each socket is read in turn: a poll first would save an empty receive on
// an idle tick and add a call to every busy one.
int32_t sys_open_look(const int32_t *, int) { return -1; }

int sys_look(int32_t, int32_t *, int count) { return count; }
#endif

namespace {

int receive_failure() {
  if (errno == EAGAIN || errno == EWOULDBLOCK) return NET_NOTHING;
  return errno == EINTR ? NET_SKIPPED : NET_FAILED;
}

int receive_one(int32_t sd, artnet_packet_s *record) {
  struct sockaddr_in sa;
  socklen_t sa_len = sizeof sa;
  ssize_t len =
      recvfrom(sd, record->data, sizeof record->data, MSG_DONTWAIT, reinterpret_cast<struct sockaddr *>(&sa), &sa_len);
  if (len < 0) return receive_failure();
  record->length = int32_t(len);
  record->from = sa.sin_addr.s_addr;
  return 1;
}

} // namespace

#if defined(__linux__)
int sys_batch_capacity(void) { return ARTNET_RECEIVE_BATCH; }

// recvmmsg for a batch; a single recvfrom costs less for one datagram.
int sys_receive_batch(int32_t sd, artnet_packet_s *records, int count) {
  if (count <= 1) return receive_one(sd, records);
  struct mmsghdr msgs[ARTNET_RECEIVE_BATCH];
  struct iovec iovs[ARTNET_RECEIVE_BATCH];
  struct sockaddr_in froms[ARTNET_RECEIVE_BATCH];
  if (count > ARTNET_RECEIVE_BATCH) count = ARTNET_RECEIVE_BATCH;
  for (int i = 0; i < count; ++i) {
    iovs[i] = {records[i].data, sizeof records[i].data};
    std::memset(&msgs[i], 0, sizeof msgs[i]);
    msgs[i].msg_hdr.msg_name = &froms[i];
    msgs[i].msg_hdr.msg_namelen = sizeof froms[i];
    msgs[i].msg_hdr.msg_iov = &iovs[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  int got = recvmmsg(sd, msgs, unsigned(count), MSG_DONTWAIT, nullptr);
  if (got < 0) return receive_failure();
  for (int i = 0; i < got; ++i) {
    records[i].length = int32_t(msgs[i].msg_len);
    records[i].from = froms[i].sin_addr.s_addr;
  }
  return got;
}
#else
int sys_batch_capacity(void) { return 1; }

int sys_receive_batch(int32_t sd, artnet_packet_s *records, int) { return receive_one(sd, records); }
#endif

int sys_send_to(int32_t sd, const uint8_t *data, int32_t length, uint32_t to_ip) {
  struct sockaddr_in to;
  std::memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = to_ip;
  to.sin_port = htons(uint16_t(ARTNET_PORT));
  return int(sendto(sd, data, size_t(length), 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to));
}

int sys_send_error_kind(void) {
  switch (errno) {
  case ENOBUFS:
  case EAGAIN:
#if EWOULDBLOCK != EAGAIN
  case EWOULDBLOCK:
#endif
    return SEND_DROPPED;
  case EPERM:
  case EACCES:
  case EHOSTUNREACH:
  case ENETUNREACH:
  case ENETDOWN:
    return SEND_REFUSED;
  default:
    return SEND_FAILED;
  }
}

// FD_SET on a descriptor at or past FD_SETSIZE writes beyond the set.
int sys_fdset_fits(const void *, int32_t sd, int) { return sd >= 0 && sd < FD_SETSIZE; }

void sys_fdset_add(void *fdset, int32_t sd) { FD_SET(sd, static_cast<fd_set *>(fdset)); }

int sys_fdset_size(void) { return int(FD_SETSIZE); }

} // extern "C"
