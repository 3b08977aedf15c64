// Pages of two programs on one address. A console keys an Art-Net 4 device
// by address and BindIndex; two programs on one computer (a sender and a
// receiver, two hosts) that both answer as page 1 would be one page whose
// ports change at every poll. So a page whose BindIndex another program's
// reply also carries moves to the lowest one free on the address, unless
// the other is the one to give way: of the two replies, the one whose
// configuration (Net and sub-net, names, ports, style) compares greater
// moves; equal pages look the same to a console and neither moves. Both sides
// compare the same two replies, so one moves, never both at once; and a page
// moves at most once in BIND_MOVE_SECONDS, however many replies copy it.
#include "artnet/packets.h"
#include "artnet/ring.h"

#include <cstring>

namespace {

// At least a second apart on the engine's whole-second clock: more than the
// 500 ms a sender polls at.
constexpr time_t BIND_MOVE_SECONDS = 2;

struct field {
  int at, size;
};
constexpr field CONFIGURATION[] = {
    {REPLY_SUBSWITCH, 2}, {REPLY_SHORT_NAME, REPLY_NODE_REPORT - REPLY_SHORT_NAME}, {REPLY_NUM_PORTS, 6},
    {REPLY_SW_IN, 8},     {REPLY_STYLE, 1},
};

// <0, 0 or >0 as ours compares to theirs.
int compare_configuration(const uint8_t *ours, const uint8_t *theirs) {
  for (const field &f : CONFIGURATION) {
    const int c = std::memcmp(ours + f.at, theirs + f.at, size_t(f.size));
    if (c != 0) return c;
  }
  return 0;
}

// Whether two entries list the same configuration (see CONFIGURATION).
bool same_configuration(const artnet_node_entry_s &a, const artnet_node_entry_s &b) {
  return a.subswitch == b.subswitch && std::memcmp(a.short_name, b.short_name, sizeof a.short_name) == 0 &&
         std::memcmp(a.long_name, b.long_name, sizeof a.long_name) == 0 && a.num_ports == b.num_ports &&
         std::memcmp(a.port_types, b.port_types, sizeof a.port_types) == 0 &&
         std::memcmp(a.sw_in, b.sw_in, sizeof a.sw_in) == 0 && std::memcmp(a.sw_out, b.sw_out, sizeof a.sw_out) == 0 &&
         a.style == b.style;
}

// A page that moved answers from its new BindIndex with what its old one
// listed: the old entry is taken for gone at once, not after the silence
// that ages it out, so a menu never shows the page twice. Looked up page by
// page, never by walking the list, which forged replies may fill.
void forget_moved_page(artnet_node_list_s *list, const artnet_packet_s *reply, uint8_t page) {
  const artnet_private_entry_s *now_at = find_page_entry(list, reply->from, page);
  if (!now_at) return;
  const time_t now = artnet_now();
  for (int index = 1; index <= 255; ++index) {
    artnet_private_entry_s *e = find_page_entry(list, reply->from, uint8_t(index));
    if (!e || e == now_at || !same_configuration(e->pub, now_at->pub)) continue;
    if (now - e->last_reply <= NODE_TIMEOUT_SECONDS) e->last_reply = now - NODE_TIMEOUT_SECONDS - 1;
  }
}

bool taken(artnet_node_s *n, uint8_t index) {
  if (ring_find(n, [index](const artnet_node_s *t) { return t->bind_index == index; })) return true;
  return find_page_entry(n->node_list, n->ip_addr, index) != nullptr;
}

} // namespace

extern "C" {

int pages_own_page(artnet_node_s *n, const artnet_packet_s *reply) {
  if (reply->from != n->ip_addr || reply->length <= REPLY_STYLE) return 0;
  if (std::memcmp(reply->data + REPLY_IP, &n->ip_addr, 4) != 0) return 0;
  const uint8_t page = reply_page(reply->data, reply->length);
  return ring_find(n, [&](const artnet_node_s *t) {
           return t->bind_index == page && compare_configuration(t->reply_template, reply->data) == 0;
         }) != nullptr;
}

void pages_list_reply(artnet_node_s *n, const artnet_packet_s *reply) {
  const uint8_t page = reply_page(reply->data, reply->length);
  const bool known = find_page_entry(n->node_list, reply->from, page) != nullptr;
  artnet_nl_update(n->node_list, reply);
  if (!known && reply->length > REPLY_STYLE) forget_moved_page(n->node_list, reply, page);
}

void pages_heard_reply(artnet_node_s *n, const artnet_packet_s *reply) {
  if (reply->length <= REPLY_STYLE) return;
  const uint8_t page = reply_page(reply->data, reply->length);
  // The same page of the same device to a console: sent from this address
  // and saying so (a node whose address has gone still sends from here, as
  // the one it had).
  if (reply->from != n->ip_addr || page != n->bind_index) return;
  if (std::memcmp(reply->data + REPLY_IP, &n->ip_addr, 4) != 0) return;
  if (compare_configuration(n->reply_template, reply->data) <= 0) return;
  const time_t now = artnet_now();
  if (n->bind_moved && now - n->bind_moved_at < BIND_MOVE_SECONDS && now >= n->bind_moved_at) return;
  for (int index = 1; index <= 255; ++index) {
    if (taken(n, uint8_t(index))) continue;
    n->bind_index = uint8_t(index);
    n->bind_moved = 1;
    n->bind_moved_at = now;
    // Told at once, so that a console has the page where it now is.
    if (artnet_tx_build_art_poll_reply(n) == ARTNET_OK) artnet_tx_poll_reply(n, 0);
    return;
  }
  // All taken: the page keeps the one it has.
}

} // extern "C"
