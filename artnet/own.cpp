// The ring's own datagrams. Another program on this computer (a console, a
// pixel tool, the other plug-in in the same host) sends from the node's own
// address, often from the same port, so the address says nothing about who
// sent a datagram. The ring notes what it sent where it comes back to its own
// sockets (a broadcast, or a datagram to this computer) and takes back one
// matching copy: the rest is another's. Two programs that send the very same
// bytes get one copy each back, which is all either can tell apart.
#include "artnet/packets.h"
#include "artnet/ring.h"

#include <cstring>

namespace {

// Over whole words: a frame costs a few dozen multiplications.
uint64_t digest(const uint8_t *data, int32_t length) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(length);
  int32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    h = (h ^ word) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  for (; i < length; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  return h ^ (h >> 32);
}

bool is_loopback(uint32_t ip) {
  uint8_t wire[4]; // network order, first octet first
  std::memcpy(wire, &ip, sizeof wire);
  return wire[0] == LOOPBACK_IP >> 24;
}

bool is_frame(const artnet_packet_s *p) {
  if (p->length < HEADER_OPCODE + 2) return false;
  const uint16_t op = read_u16_le(p->data + HEADER_OPCODE);
  return op == ARTNET_DMX || op == ARTNET_SYNC;
}

bool reads_dmx(const artnet_node_s *t) {
  if (t->dmx_handler.fn || t->sync_handler.fn || t->handlers[ARTNET_ON_DMX].fn || t->handlers[ARTNET_ON_RECEIVE].fn)
    return true;
  for (const artnet_out_port_s &port : t->out)
    if (port.port.enabled) return true;
  return false;
}

} // namespace

extern "C" {

void own_note_sent(artnet_node_s *n, const artnet_packet_s *p, uint32_t to) {
  artnet_receive_buffer_s *b = n->received;
  if (!b || p->length <= 0) return;
  // A ring that reads no frames never takes its own for input: a sender's
  // stream costs no digest, and where the system can, no read either.
  if (!b->takes_dmx && is_frame(p)) return;
  const uint32_t local = sys_local_broadcast();
  const bool comes_back = to == n->bcast_addr || to == 0xFFFFFFFF || to == n->ip_addr || is_loopback(to) ||
                          (local != 0 && to == local);
  if (!comes_back) return;
  artnet_sent_s &s = b->sent[b->sent_next];
  s.digest = digest(p->data, p->length);
  s.length = p->length;
  b->sent_next = (b->sent_next + 1) % ARTNET_SENT_RECORDS;
}

int own_take_back(const artnet_node_s *n, const artnet_packet_s *p) {
  artnet_receive_buffer_s *b = n->received;
  if (!b || p->length <= 0) return 0;
  uint64_t h = 0;
  bool hashed = false;
  // Newest first: what comes back now was most likely sent last.
  for (int k = 1; k <= ARTNET_SENT_RECORDS; ++k) {
    artnet_sent_s &s = b->sent[(b->sent_next + ARTNET_SENT_RECORDS - k) % ARTNET_SENT_RECORDS];
    if (s.length != p->length) continue;
    if (!hashed) {
      h = digest(p->data, p->length);
      hashed = true;
    }
    if (s.digest != h) continue;
    s.length = 0;
    return 1;
  }
  return 0;
}

void own_review_dmx(artnet_node_s *n) {
  artnet_receive_buffer_s *b = n->received;
  if (!b) return;
  const bool takes = ring_find(n, [](const artnet_node_s *t) { return reads_dmx(t); }) != nullptr;
  b->takes_dmx = takes;
  if (b->dmx_kept_off == !takes) return;
  int32_t sds[ARTNET_MAX_SOCKETS];
  const int count = net_sockets(n, sds);
  bool all = true;
  for (int i = 0; i < count; ++i) all = sys_keep_dmx_off(sds[i], !takes) && all;
  b->dmx_kept_off = !takes && all;
}

} // extern "C"
