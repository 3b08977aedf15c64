// Network layer, the part every platform shares: the interface choice from
// the platform's list, the ring's two sockets (wildcard for broadcasts, own
// address for unicast and sending; ring.h says who owns them), receiving from
// either, the drop of its own datagrams and the send rules. The system calls
// are declared in system.h and live in net_posix.cpp and net_win32.cpp.
#include "artnet/private.h"
#include "artnet/ring.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// What inet_addr gives for text that is no address, and for 255.255.255.255.
constexpr uint32_t NO_ADDRESS = 0xFFFFFFFF;

// Counts one error of a kind that can repeat at every send, and says
// whether it is due to be reported: the first, then one per interval.
bool count_send_error(artnet_send_errors_s &errors) {
  ++errors.count;
  ++errors.unreported;
  time_t now = artnet_now();
  if (errors.reported && now - errors.last < SEND_REPORT_SECONDS && now >= errors.last) return false;
  errors.reported = 1;
  errors.last = now;
  return true;
}

bool send_failure_code(int32_t code) { return code == ARTNET_RC_UDP_FAIL || code == ARTNET_RC_SOCKET_WR1; }

// A failed send: a datagram dropped under load is lost like one lost on the
// wire, and is no failure of the node; a refused one is, but it repeats at
// every send until the network changes, so both are reported per interval.
int send_failed(artnet_node_s *n) {
  const int kind = sys_send_error_kind();
  const char *reason = artnet_net_last_error();
  switch (kind) {
  case SEND_DROPPED:
    if (count_send_error(n->dropped)) {
      artnet_error("Sendto dropped %d datagram(s): %s", int(n->dropped.unreported), reason);
      n->dropped.unreported = 0;
    }
    return ARTNET_OK;
  case SEND_REFUSED:
    n->report_code = ARTNET_RC_UDP_FAIL;
    if (count_send_error(n->refused)) {
      artnet_error("Sendto failed: %s", reason);
      n->refused.unreported = 0;
    }
    return ARTNET_ERR_NET;
  default:
    artnet_error("Sendto failed: %s", reason);
    n->report_code = ARTNET_RC_UDP_FAIL;
    return ARTNET_ERR_NET;
  }
}

// A socket on an address that has left the interfaces refuses every send.
// Then the ring gives that socket up and sends from the wildcard one, as a
// node without it would, until it is built on its new address. The send's
// error stays for the report when the address is still there.
bool own_address_gone(artnet_node_s *n) {
  const int error = errno;
  const bool gone = artnet_net_has_address(n->ip_addr) == 0;
  errno = error;
  if (!gone) return false;
  artnet_net_close(n->own_sd);
  ring_for_each(n, [](artnet_node_s *t) { t->own_sd = -1; });
  return true;
}

// A unicast to the node's own address or to loopback means the programs on
// this computer, which share the port: as a unicast it would reach one of
// their sockets, so it goes to loopback's broadcast, which reaches each.
uint32_t local_destination(const artnet_node_s *n, uint32_t to) {
  uint8_t wire[4]; // network order, first octet first
  std::memcpy(wire, &to, sizeof wire);
  if (to != n->ip_addr && wire[0] != LOOPBACK_IP >> 24) return to;
  const uint32_t local = sys_local_broadcast();
  return local != 0 ? local : to;
}

} // namespace

extern "C" {

void free_ifaces(iface_s *head) {
  while (head) {
    iface_s *next = head->next;
    std::free(head);
    head = next;
  }
}

iface_s *new_iface(iface_s **head, iface_s **tail) {
  auto *iface = static_cast<iface_s *>(std::calloc(1, sizeof(iface_s)));
  if (!iface) {
    artnet_error("%s: calloc error %s", __func__, artnet_net_last_error());
    return nullptr;
  }
  if (*tail)
    (*tail)->next = iface;
  else
    *head = iface;
  *tail = iface;
  return iface;
}

iface_s *first_default_iface(iface_s *list) {
  iface_s *loopback = nullptr;
  for (iface_s *i = list; i; i = i->next) {
    if (i->can_default) return i;
    if (i->loopback && !loopback) loopback = i;
  }
  // A computer with no network still serves the programs on it.
  return loopback;
}

int artnet_net_inet_aton(const char *text, uint32_t *addr) {
  uint32_t a = sys_inet_addr(text);
  *addr = a;
  if (a == NO_ADDRESS && std::strcmp(text, "255.255.255.255") != 0) {
    artnet_error("IP conversion from %s failed", text);
    return ARTNET_ERR_ARG;
  }
  return ARTNET_OK;
}

int artnet_net_init(artnet_node_s *n, const char *preferred_ip) {
  iface_s *ifaces = nullptr;
  int ret = sys_list_interfaces(&ifaces);
  if (ret) return ret;

  iface_s *chosen = nullptr;
  if (!preferred_ip) {
    chosen = first_default_iface(ifaces);
    if (!chosen) {
      free_ifaces(ifaces);
      artnet_error("No interfaces found!");
      return ARTNET_ERR_NET;
    }
  } else {
    uint32_t wanted = 0;
    ret = artnet_net_inet_aton(preferred_ip, &wanted);
    if (ret) {
      free_ifaces(ifaces);
      return ret;
    }
    for (iface_s *i = ifaces; i; i = i->next) {
      if (i->ip_addr == wanted) {
        chosen = i;
        break;
      }
    }
    if (!chosen) {
      artnet_error("Cannot find ip %s", preferred_ip);
      free_ifaces(ifaces);
      return ARTNET_ERR_NET;
    }
  }
  n->ip_addr = chosen->ip_addr;
  n->bcast_addr = chosen->bcast_addr;
  std::memcpy(n->hw_addr, chosen->hw_addr, ARTNET_MAC_SIZE);
  free_ifaces(ifaces);
  return ARTNET_OK;
}

int artnet_net_has_address(uint32_t ip_addr) {
  iface_s *ifaces = nullptr;
  int ret = sys_list_interfaces(&ifaces);
  if (ret) return ret;
  int found = 0;
  for (iface_s *i = ifaces; i && !found; i = i->next) found = i->ip_addr == ip_addr;
  free_ifaces(ifaces);
  return found;
}

int artnet_net_start(artnet_node_s *n) {
  if (n->master != 1) return ARTNET_OK;
  auto *received = static_cast<artnet_receive_buffer_s *>(std::calloc(1, sizeof(artnet_receive_buffer_s)));
  if (!received) {
    artnet_error("%s : calloc error %s", __func__, std::strerror(errno));
    return ARTNET_ERR_MEM;
  }
  const int capacity = sys_batch_capacity();
  received->capacity = capacity < 1 ? 1 : capacity > ARTNET_RECEIVE_BATCH ? ARTNET_RECEIVE_BATCH : capacity;
  int32_t sd = -1, own_sd = -1;
  int ret = sys_open_socket(n->ip_addr, &sd);
  if (ret == ARTNET_OK) {
    ret = sys_open_own_socket(n->ip_addr, &own_sd);
    if (ret) artnet_net_close(sd);
  }
  if (ret) {
    std::free(received);
    return ret;
  }
  int32_t sds[ARTNET_MAX_SOCKETS] = {sd, own_sd};
  received->look = sys_open_look(sds, own_sd >= 0 ? 2 : 1);
  ring_for_each(n, [&](artnet_node_s *p) {
    p->sd = sd;
    p->own_sd = own_sd;
    p->received = received;
  });
  own_review_dmx(n);
  return ARTNET_OK;
}

int net_sockets(const artnet_node_s *n, int32_t sds[ARTNET_MAX_SOCKETS]) {
  int count = 0;
  for (int32_t sd : {n->sd, n->own_sd})
    if (sd >= 0) sds[count++] = sd;
  return count;
}

int net_ready_sockets(const artnet_node_s *n, int32_t sds[ARTNET_MAX_SOCKETS]) {
  const int count = net_sockets(n, sds);
  const artnet_receive_buffer_s *b = n->received;
  if (!b || b->look < 0 || count == 0) return count;
  const int ready = sys_look(b->look, sds, count);
  return ready >= 0 ? ready : count;
}

int net_close_sockets(const artnet_node_s *n) {
  int ret = ARTNET_OK;
  if (n->received && n->received->look >= 0) artnet_net_close(n->received->look);
  for (int32_t sd : {n->sd, n->own_sd}) {
    if (sd < 0) continue;
    int closed = artnet_net_close(sd);
    if (ret == ARTNET_OK) ret = closed;
  }
  std::free(n->received);
  return ret;
}

int net_receive(artnet_node_s *n, int32_t sd, artnet_packet_s *records, int count, int *got) {
  *got = 0;
  const int ret = sys_receive_batch(sd, records, count);
  if (ret == NET_NOTHING) return RECV_NO_DATA;
  if (ret == NET_SKIPPED) return ARTNET_OK;
  if (ret < 0) {
    artnet_error("Recvfrom error %s", artnet_net_last_error());
    return ARTNET_ERR_NET;
  }
  n->last_sd = sd;
  for (int i = 0; i < ret; ++i) net_accept_datagram(n, &records[i]);
  *got = ret;
  return ARTNET_OK;
}

int net_wait(const artnet_node_s *n, int seconds) {
  int32_t sds[ARTNET_MAX_SOCKETS];
  const int ready = sys_wait_readable(sds, net_sockets(n, sds), int64_t(seconds) * 1000000);
  if (ready == NET_FAILED) {
    artnet_error("Select error %s", artnet_net_last_error());
    return ARTNET_ERR_NET;
  }
  if (ready == 0) return RECV_NO_DATA;
  return ARTNET_OK;
}

int artnet_net_recv(artnet_node_s *n, artnet_packet_s *p, int wait_seconds) {
  p->length = 0;
  int32_t sds[ARTNET_MAX_SOCKETS];
  const int count = net_sockets(n, sds);
  // The socket that gave the last datagram is read first: a stream on one of
  // them then costs one receive per datagram.
  if (count == 2 && sds[1] == n->last_sd) std::swap(sds[0], sds[1]);

  if (wait_seconds > 0) {
    const int ready = net_wait(n, wait_seconds);
    if (ready != ARTNET_OK) return ready;
  }
  for (int i = 0; i < count; ++i) {
    int got = 0;
    const int ret = net_receive(n, sds[i], p, 1, &got);
    if (ret != RECV_NO_DATA) return ret;
  }
  return RECV_NO_DATA;
}

int artnet_net_set_fdset(artnet_node_s *n, void *fdset) {
  int32_t sds[ARTNET_MAX_SOCKETS];
  const int count = net_sockets(n, sds);
  for (int i = 0; i < count; ++i) {
    if (!sys_fdset_fits(fdset, sds[i], count - 1 - i)) {
      artnet_error("%s : descriptor %i cannot be put into an fd_set (FD_SETSIZE %i)", "artnet_set_fdset", sds[i],
                   sys_fdset_size());
      return ARTNET_ERR_NET;
    }
  }
  for (int i = 0; i < count; ++i) sys_fdset_add(fdset, sds[i]);
  return ARTNET_OK;
}

void net_accept_datagram(const artnet_node_s *n, artnet_packet_s *p) {
  // Only the ring sends from its address and its digest is no cost to others'.
  if (p->from == n->ip_addr && own_take_back(n, p)) p->length = 0;
}

int artnet_net_send(artnet_node_s *n, artnet_packet_s *p) {
  if (n->mode != ARTNET_MODE_ON) return ARTNET_ERR_ACTION;
  p->from = n->ip_addr;
  const uint32_t to = local_destination(n, p->to);
  // From the own-address socket where there is one: from the wildcard one a
  // node on an interface's second address would send as its first.
  int sent = sys_send_to(n->own_sd >= 0 ? n->own_sd : n->sd, p->data, p->length, to);
  if (sent < 0 && n->own_sd >= 0 && own_address_gone(n)) sent = sys_send_to(n->sd, p->data, p->length, to);
  if (sent < 0) return send_failed(n);
  own_note_sent(n, p, to);
  if (sent != p->length) {
    artnet_error("failed to send full datagram");
    n->report_code = ARTNET_RC_SOCKET_WR1;
    return ARTNET_ERR_NET;
  }
  // The replies show a send failure only while sends fail.
  if (send_failure_code(n->report_code)) n->report_code = ARTNET_RC_POWER_OK;
  artnet_callback_s &on_send = n->handlers[ARTNET_ON_SEND];
  if (on_send.fn) {
    get_type(p);
    on_send.fn(n, p, on_send.data);
  }
  return ARTNET_OK;
}

} // extern "C"
