// ArtDmx reception: each enabled output port on the packet's universe takes
// the frame into one of two source slots and merges them (HTP or LTP).
#include "artnet/packets.h"
#include "artnet/port_address.h"
#include "artnet/private.h"

#include <cstring>

namespace {

// The frame sits at an odd offset in the datagram. Left to itself the
// compiler inlines these bounded copies as string instructions, which are
// slow on unaligned data; the C library's copy is not.
void copy_frame(uint8_t *to, const uint8_t *from, int length) {
  size_t n = size_t(length);
#if defined(__GNUC__)
  __asm__("" : "+r"(n));
#endif
  std::memcpy(to, from, n);
}

// Frees the slot of a source silent for more than the merge time-out.
void expire_sources(artnet_out_port_s *p, time_t now) {
  if (now - p->timeA > MERGE_TIMEOUT_SECONDS) p->ipA = 0;
  if (now - p->timeB > MERGE_TIMEOUT_SECONDS) p->ipB = 0;
}

void store_output(artnet_out_port_s *port, const uint8_t *frame, int length) {
  port->length = length;
  copy_frame(port->data + 1, frame, length); // data[0] is the start code slot
}

} // namespace

extern "C" {

void note_dmx_routes(artnet_node_s *n) {
  n->dmx_any = n->handlers[ARTNET_ON_RECEIVE].fn || n->handlers[ARTNET_ON_DMX].fn;
  for (int i = 0; i < ARTNET_MAX_PORTS; ++i) {
    const artnet_port_base_s &port = n->out[i].port;
    n->dmx_routes[i] = port.enabled ? artnet_port_address_of_sub_uni(n->net, port.addr) : -1;
  }
}

int handle_dmx(artnet_node_s *n, artnet_packet_s *p) {
  if (call_hook(n, ARTNET_ON_DMX, p)) return 0;

  int length = read_u16_be(p->data + DMX_LENGTH);
  if (length > ARTNET_MAX_DMX) length = ARTNET_MAX_DMX;
  const uint8_t *frame = p->data + DMX_DATA;
  // SubUni and Net together: the 15-bit Port-Address. A Net byte with bit 7
  // set is no Port-Address; it matches no port, whose Net never exceeds 0x7F.
  const uint16_t universe = read_u16_le(p->data + DMX_UNIVERSE);
  const uint32_t s = p->from;
  time_t now = 0; // one clock reading for the whole packet, once a port takes it

  for (int i = 0; i < ARTNET_MAX_PORTS; i++) {
    artnet_out_port_s *port = &n->out[i];
    if (!port->port.enabled || artnet_port_address_of_sub_uni(n->net, port->port.addr) != universe) continue;

    // The table below works on the slots as they were before the time-out
    // check: a slot it frees is free only from the next frame on.
    if (now == 0) now = artnet_now();
    const uint32_t a = port->ipA;
    const uint32_t b = port->ipB;
    port->port.status |= PORT_STATUS_ACT_MASK;
    expire_sources(port, now);

    if (a == 0 && b == 0) {
      port->ipA = s;
      port->timeA = now;
      copy_frame(port->dataA, frame, length);
      store_output(port, frame, length);
    } else if (a == s && b == 0) {
      port->timeA = now;
      copy_frame(port->dataA, frame, length);
      store_output(port, frame, length);
    } else if (a == 0 && b == s) {
      port->timeB = now;
      copy_frame(port->dataB, frame, length);
      store_output(port, frame, length);
    } else if (a != 0 && a != s && b == 0) {
      port->ipB = s;
      port->timeB = now;
      copy_frame(port->dataB, frame, length);
      port->length = length;
      merge(n, i, length, port->dataB);
    } else if (a == s && b != 0 && b != s) {
      port->timeA = now;
      copy_frame(port->dataA, frame, length);
      port->length = length;
      merge(n, i, length, port->dataA);
    } else if (a != 0 && a != s && b == s) {
      port->timeB = now;
      copy_frame(port->dataB, frame, length);
      port->length = length;
      merge(n, i, length, port->dataB);
    }
    // Otherwise both slots belong to others (or only B does): nothing stored.

    if (n->dmx_handler.fn) n->dmx_handler.fn(n, i, n->dmx_handler.data);
  }
  return 0;
}

void check_merge_timeouts(artnet_node_s *n, int port) {
  if (port < 0 || port >= ARTNET_MAX_PORTS) return;
  expire_sources(&n->out[port], artnet_now());
}

void merge(artnet_node_s *n, int port, int length, const uint8_t *latest) {
  if (port < 0 || port >= ARTNET_MAX_PORTS) return;
  if (length < 0) length = 0;
  if (length > ARTNET_MAX_DMX) length = ARTNET_MAX_DMX;
  artnet_out_port_s *p = &n->out[port];
  uint8_t *out = p->data + 1;

  if (p->merge_mode != ARTNET_MERGE_HTP) {
    copy_frame(out, latest, length);
    return;
  }
  for (int j = 0; j < length; j++) out[j] = p->dataA[j] > p->dataB[j] ? p->dataA[j] : p->dataB[j];
}

} // extern "C"
