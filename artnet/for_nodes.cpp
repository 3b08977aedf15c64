// The engine's side of artnet/for_nodes.h: the few views of a node that the
// node-sharing layer needs, and its socket wait.
#include "artnet/private.h"

#include <climits>
#include <cstring>

extern "C" {

// It returns a pointer into the node so that the caller changes the bits in place. Any dir other
// than ARTNET_DIR_INPUT selects the output port.
uint8_t *artnet_port_status(artnet_node n, int port, artnet_port_dir_t dir) {
  if (!n || port < 0 || port >= ARTNET_MAX_PORTS) return nullptr;
  return dir == ARTNET_DIR_INPUT ? &n->in[port].port.status : &n->out[port].port.status;
}

uint32_t artnet_ip_addr(artnet_node n) { return n ? n->ip_addr : 0; }

uint8_t artnet_bind_index(artnet_node n) { return n ? n->bind_index : 0; }

// ip_addr is in network order, so its first byte in memory is the first octet, which is compared
// with the top byte of LOOPBACK_IP.
int artnet_on_loopback(artnet_node n) {
  if (!n) return 0;
  uint8_t wire[4]; // network order, first octet first
  std::memcpy(wire, &n->ip_addr, sizeof wire);
  return wire[0] == LOOPBACK_IP >> 24;
}

int artnet_net_has_default(void) {
  iface_s *ifaces = nullptr;
  // A list that cannot be read counts as no default; once read, the list is freed whatever the
  // answer.
  if (sys_list_interfaces(&ifaces) != ARTNET_OK) return 0;
  const iface_s *chosen = first_default_iface(ifaces);
  const int real = chosen && !chosen->loopback;
  free_ifaces(ifaces);
  return real;
}

uint32_t artnet_dmx_source(artnet_node n, int port) {
  if (!n || port < 0 || port >= ARTNET_MAX_PORTS) return 0;
  const artnet_out_port_s &p = n->out[port];
  // Only a single filled slot names the source; both empty, or both filled during a merge, give 0.
  if (p.ipA != 0 && p.ipB == 0) return p.ipA;
  if (p.ipA == 0 && p.ipB != 0) return p.ipB;
  return 0;
}

artnet_node_entry artnet_find_node_by_name(artnet_node n, const char *name, size_t length) {
  if (!n || !name) return nullptr;
  artnet_private_entry_s *e = find_entry_from_name(n->node_list, name, length);
  return e ? &e->pub : nullptr;
}

int artnet_wait_readable(const int32_t *sds, int count, int64_t microseconds) {
  const int ready = sys_wait_readable(sds, count, microseconds);
  return ready < 0 ? -1 : ready;
}

int artnet_wait_milliseconds(int64_t microseconds) {
  if (microseconds <= 0) return 0;
  // Rounds up: 1500 microseconds gives 1 + 1 = 2, while 2000 gives exactly 2. The result is capped
  // at INT_MAX.
  const int64_t ms = microseconds / 1000 + (microseconds % 1000 != 0);
  return ms > INT_MAX ? INT_MAX : int(ms);
}

} // extern "C"
