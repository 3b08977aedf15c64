// Network layer, the part every platform shares: the interface choice from
// the platform's list, the node's socket handed round its join ring, the
// drop of its own datagrams and the send rules. The OS calls live in
// net_posix.cpp and net_win32.cpp.
#include "artnet/private.h"

#include <cstdlib>
#include <cstring>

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
  const int kind = net_send_error_kind();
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
    artnet_error("%s: calloc error %s", "new_iface", artnet_net_last_error());
    return nullptr;
  }
  if (*tail)
    (*tail)->next = iface;
  else
    *head = iface;
  *tail = iface;
  return iface;
}

int artnet_net_inet_aton(const char *text, uint32_t *addr) {
  uint32_t a = net_inet_addr(text);
  *addr = a;
  if (a == NO_ADDRESS && std::strcmp(text, "255.255.255.255") != 0) {
    artnet_error("IP conversion from %s failed", text);
    return ARTNET_ERR_ARG;
  }
  return ARTNET_OK;
}

int artnet_net_init(artnet_node_s *n, const char *preferred_ip) {
  iface_s *ifaces = nullptr;
  int ret = get_ifaces(&ifaces);
  if (ret) return ret;

  iface_s *chosen = nullptr;
  if (!preferred_ip) {
    if (!ifaces) {
      artnet_error("No interfaces found!");
      return ARTNET_ERR_NET;
    }
    chosen = ifaces;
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
  int ret = get_ifaces(&ifaces);
  if (ret) return ret;
  int found = 0;
  for (iface_s *i = ifaces; i && !found; i = i->next) found = i->ip_addr == ip_addr;
  free_ifaces(ifaces);
  return found;
}

int artnet_net_start(artnet_node_s *n) {
  if (n->master != 1) return ARTNET_OK;
  int32_t sd = -1;
  int ret = net_open_socket(&sd);
  if (ret) return ret;
  n->sd = sd;
  for (artnet_node_s *p = n->peer; p && p != n; p = p->peer) p->sd = sd;
  return ARTNET_OK;
}

int net_accept_datagram(artnet_node_s *n, artnet_packet_s *p, int32_t length, uint32_t from) {
  uint8_t wire[4]; // network order, first octet first
  std::memcpy(wire, &from, sizeof wire);
  if (from == n->ip_addr || artnet_misc_nbytes_to_32(wire) == LOOPBACK_IP) return ARTNET_OK;
  p->length = length;
  p->from = from;
  return ARTNET_OK;
}

int artnet_net_send(artnet_node_s *n, artnet_packet_s *p) {
  if (n->mode != ARTNET_MODE_ON) return ARTNET_ERR_ACTION;
  p->from = n->ip_addr;
  int sent = net_send_to(n->sd, p->data, p->length, p->to);
  if (sent < 0) return send_failed(n);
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
