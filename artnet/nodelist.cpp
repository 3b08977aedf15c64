// The discovered-node list, kept to the nodes that still answer, and the RDM
// device tables.
#include "artnet/checks.h"
#include "artnet/packets.h"
#include "artnet/port_address.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A download keeps its node listed until it ends, whatever its replies do.
bool in_transfer(const artnet_private_entry_s *e) { return e->firmware.peer != 0 || e->firmware.data != nullptr; }

bool is_live(const artnet_private_entry_s *e, time_t now) {
  // An entry last answering at time t stays live through t + NODE_TIMEOUT_SECONDS inclusive. Any
  // transfer in progress keeps it live beyond that.
  return now - e->last_reply <= NODE_TIMEOUT_SECONDS || in_transfer(e);
}

// Skips silent entries without removing them. Removal is left to expire_node_list.
artnet_private_entry_s *live_from(artnet_private_entry_s *e, time_t now) {
  while (e && !is_live(e, now)) e = e->next;
  return e;
}

bool stored_already(const uint32_t *room, int stored, uint32_t ip) {
  for (int i = 0; i < stored; ++i)
    if (room[i] == ip) return true;
  return false;
}

size_t long_name_length(const artnet_node_entry_s *e) {
  // The name is copied raw from a reply and may lack a terminator. The length is then the whole
  // field.
  const void *end = std::memchr(e->long_name, 0, sizeof e->long_name);
  return end ? size_t(static_cast<const uint8_t *>(end) - e->long_name) : sizeof e->long_name;
}

// Every list is made by new_node_list, inside its shared record.
artnet_shared_list_s *shared_of(artnet_node_list_s *list) { return reinterpret_cast<artnet_shared_list_s *>(list); }

// Returns a reference so that callers can push onto the bucket head. The mask needs
// ARTNET_NODE_BUCKETS to be a power of two.
artnet_private_entry_s *&bucket_of(artnet_node_list_s *list, uint32_t ip, uint8_t page) {
  // Mixed so that addresses of one subnet and their pages spread evenly.
  uint32_t h = ip * 0x9E3779B1u ^ uint32_t(page) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return shared_of(list)->buckets[h & (ARTNET_NODE_BUCKETS - 1)];
}

void unlink_from_bucket(artnet_node_list_s *list, artnet_private_entry_s *e) {
  // The key must be the same source_ip and bind_index used when inserting. artnet_nl_update never
  // gives an entry a different page.
  for (artnet_private_entry_s **at = &bucket_of(list, e->source_ip, e->pub.bind_index); *at; at = &(*at)->hash_next) {
    if (*at != e) continue;
    *at = e->hash_next;
    return;
  }
}

// Silent entries go at most once per second of the engine clock: a flood of
// replies must not cost a walk of the list each.
void sweep_due(artnet_node_list_s *list, time_t now) {
  artnet_shared_list_s *shared = shared_of(list);
  // swept_once tells the first sweep apart from a clock that happens to equal swept's initial
  // zero.
  if (shared->swept_once && shared->swept == now) return;
  shared->swept_once = 1;
  shared->swept = now;
  expire_node_list(list, now);
}

// Where DMX for a subscriber may go: a unicast address, never "this
// network" (0.0.0.0/8), multicast, the limited broadcast or the interface's
// own broadcast, whatever a reply's source says; loopback only for a node
// whose interface is loopback, where the programs of this computer are.
bool unicast_address(uint32_t ip, uint32_t bcast) {
  uint8_t wire[4], own[4]; // network order, first octet first
  std::memcpy(wire, &ip, sizeof wire);
  std::memcpy(own, &bcast, sizeof own);
  return wire[0] != 0 && (wire[0] != 127 || own[0] == 127) && wire[0] < 224 && ip != bcast;
}

} // namespace

extern "C" {

void copy_apr_to_node_entry(artnet_node_entry_s *e, const uint8_t *r) {
  // Reads fixed offsets with no length check, so r must hold a reply at least as long as its last
  // field.
  std::memcpy(e->ip, r + REPLY_IP, 4);
  e->version = read_u16_be(r + REPLY_VERSION);
  e->subswitch = read_u16_be(r + REPLY_SUBSWITCH);
  e->oem = read_u16_be(r + REPLY_OEM);
  e->ubea_version = r[REPLY_UBEA];
  std::memcpy(e->esta, r + REPLY_ESTA, 2);
  std::memcpy(e->short_name, r + REPLY_SHORT_NAME, ARTNET_SHORT_NAME_LENGTH);
  std::memcpy(e->long_name, r + REPLY_LONG_NAME, ARTNET_LONG_NAME_LENGTH);
  std::memcpy(e->node_report, r + REPLY_NODE_REPORT, ARTNET_REPORT_LENGTH);
  e->num_ports = int16_t(read_u16_be(r + REPLY_NUM_PORTS));
  std::memcpy(e->port_types, r + REPLY_PORT_TYPES, ARTNET_MAX_PORTS);
  std::memcpy(e->good_input, r + REPLY_GOOD_INPUT, ARTNET_MAX_PORTS);
  std::memcpy(e->good_output, r + REPLY_GOOD_OUTPUT, ARTNET_MAX_PORTS);
  std::memcpy(e->sw_in, r + REPLY_SW_IN, ARTNET_MAX_PORTS);
  std::memcpy(e->sw_out, r + REPLY_SW_OUT, ARTNET_MAX_PORTS);
  e->sw_video = r[REPLY_SW_VIDEO];
  e->sw_macro = r[REPLY_SW_MACRO];
  e->sw_remote = r[REPLY_SW_REMOTE];
  e->style = r[REPLY_STYLE];
  std::memcpy(e->mac, r + REPLY_MAC, ARTNET_MAC_SIZE);
}

artnet_private_entry_s *find_entry_from_ip(artnet_node_list_s *list, uint32_t ip) {
  // A linear walk that includes silent entries. It returns the first page found for that source,
  // whatever its page is.
  for (artnet_private_entry_s *e = list->first; e; e = e->next)
    if (e->source_ip == ip) return e;
  return nullptr;
}

artnet_private_entry_s *find_page_entry(artnet_node_list_s *list, uint32_t ip, uint8_t bind_index) {
  // An exact lookup of one page through the hash, touching only one bucket.
  for (artnet_private_entry_s *e = bucket_of(list, ip, bind_index); e; e = e->hash_next)
    if (e->source_ip == ip && e->pub.bind_index == bind_index) return e;
  return nullptr;
}

uint8_t reply_page(const uint8_t *reply, int32_t length) {
  // A reply too short to hold BindIndex, or one carrying 0, counts as page 1.
  const uint8_t index = length > REPLY_BIND_INDEX ? reply[REPLY_BIND_INDEX] : 0;
  return index != 0 ? index : 1;
}

artnet_private_entry_s *find_private_entry(artnet_node_s *n, artnet_node_entry entry) {
  if (!entry) return nullptr;
  // An entry made by hand, without a page, means the device's root page.
  const uint8_t page = entry->bind_index != 0 ? entry->bind_index : 1;
  // Matches on the IP field the reply carried, not on source_ip as find_page_entry does.
  for (artnet_private_entry_s *e = n->node_list->first; e; e = e->next)
    if (std::memcmp(e->pub.ip, entry->ip, 4) == 0 && e->pub.bind_index == page) return e;
  return nullptr;
}

int artnet_nl_update(artnet_node_list_s *list, const artnet_packet_s *reply) {
  const time_t now = artnet_now();
  // Keyed by where the reply came from, whatever its BindIp says: that is
  // where DMX for it goes.
  const uint8_t page = reply_page(reply->data, reply->length);
  artnet_private_entry_s *e = find_page_entry(list, reply->from, page);
  if (e) {
    copy_apr_to_node_entry(&e->pub, reply->data);
    // The same page it was found under, so the bucket key stays valid.
    e->pub.bind_index = page;
    e->last_reply = now;
    // The sweep runs after the refresh, so the entry just updated is live and stays.
    sweep_due(list, now);
    return ARTNET_OK;
  }
  // Sweeping before the capacity check lets expired entries make room for this one.
  sweep_due(list, now);
  // Refused quietly: a report per forged reply would flood the log instead.
  if (list->length >= ARTNET_MAX_NODE_ENTRIES) return ARTNET_ERR_MEM;
  e = static_cast<artnet_private_entry_s *>(std::calloc(1, sizeof *e));
  if (!e) {
    artnet_error("%s : malloc error %s", "artnet_nl_update", std::strerror(errno));
    return ARTNET_ERR_MEM;
  }
  copy_apr_to_node_entry(&e->pub, reply->data);
  e->pub.bind_index = page;
  e->source_ip = reply->from;
  e->last_reply = now;
  e->next = nullptr;
  // New entries go to the head of their bucket and to the tail of the list, so the list keeps
  // discovery order.
  artnet_private_entry_s *&bucket = bucket_of(list, e->source_ip, page);
  e->hash_next = bucket;
  bucket = e;
  if (list->last)
    list->last->next = e;
  else
    list->first = e;
  list->last = e;
  list->length++;
  return ARTNET_OK;
}

void expire_node_list(artnet_node_list_s *list, time_t now) {
  artnet_private_entry_s *previous = nullptr;
  artnet_private_entry_s *e = list->first;
  while (e) {
    artnet_private_entry_s *next = e->next;
    // The cursor's entry is kept even when silent, so artnet_nl_next never follows a freed
    // pointer.
    if (is_live(e, now) || e == list->current) {
      previous = e;
    } else {
      if (previous)
        previous->next = next;
      else
        list->first = next;
      // Removing the tail moves last back to the previous entry, or to null when the list is now
      // empty.
      if (list->last == e) list->last = previous;
      list->length--;
      unlink_from_bucket(list, e);
      std::free(e->firmware.data);
      std::free(e);
    }
    e = next;
  }
}

artnet_private_entry_s *find_entry_from_name(artnet_node_list_s *list, const char *name, size_t length) {
  const time_t now = artnet_now();
  artnet_private_entry_s *found = nullptr;
  for (artnet_private_entry_s *e = live_from(list->first, now); e; e = live_from(e->next, now)) {
    // The length is compared first, so a name that is only a prefix never matches.
    if (long_name_length(&e->pub) != length || std::memcmp(e->pub.long_name, name, length) != 0) continue;
    // On a tie the later entry wins: it is the newer address.
    if (!found || e->last_reply >= found->last_reply) found = e;
  }
  return found;
}

// Returns every matching output port, while room receives distinct addresses up to max. A count
// above the stored number tells the caller that room was too small.
int find_nodes_from_uni(artnet_node_list_s *list, uint16_t universe, uint32_t *room, int max) {
  if (!room) return 0;
  int count = 0;
  int stored = 0;
  const time_t now = artnet_now();
  const uint32_t bcast = shared_of(list)->bcast_addr;
  for (artnet_private_entry_s *e = live_from(list->first, now); e; e = live_from(e->next, now)) {
    if (!unicast_address(e->source_ip, bcast)) continue;
    // num_ports comes from the wire. It is capped at ARTNET_MAX_PORTS, and a negative value gives
    // no iterations.
    const int ports = e->pub.num_ports < ARTNET_MAX_PORTS ? int(e->pub.num_ports) : ARTNET_MAX_PORTS;
    bool first = true;
    for (int i = 0; i < ports; ++i) {
      // Only output ports: an input port, or a slot given back (no Port
      // Type), takes no DMX.
      if (!(e->pub.port_types[i] & ARTNET_PORT_ENABLE_OUTPUT)) continue;
      if (artnet_reply_port_address(e->pub.subswitch, e->pub.sw_out[i]) != universe) continue;
      count++;
      // Two pages of one device on the universe: one datagram reaches both.
      if (first && stored < max && !stored_already(room, stored, e->source_ip)) room[stored++] = e->source_ip;
      first = false;
    }
  }
  return count;
}

// Frees the entries but not the shared record. The buckets are cleared so they hold no pointer to
// freed entries.
void free_node_list(artnet_node_list_s *list) {
  artnet_private_entry_s *e = list->first;
  while (e) {
    artnet_private_entry_s *next = e->next;
    std::free(e->firmware.data);
    std::free(e);
    e = next;
  }
  list->first = list->current = list->last = nullptr;
  list->length = 0;
  std::memset(shared_of(list)->buckets, 0, sizeof shared_of(list)->buckets);
}

artnet_node_list_s *new_node_list(uint32_t bcast_addr) {
  // The list lives inside this record, which is why shared_of can cast back to it. The count
  // starts at one user.
  auto *shared = static_cast<artnet_shared_list_s *>(std::calloc(1, sizeof(artnet_shared_list_s)));
  if (!shared) {
    artnet_error("%s : calloc error %s", __func__, std::strerror(errno));
    return nullptr;
  }
  shared->users = 1;
  shared->bcast_addr = bcast_addr;
  return &shared->list;
}

void retain_node_list(artnet_node_list_s *list) { shared_of(list)->users++; }

void release_node_list(artnet_node_list_s *list) {
  // Tolerates null. The record is freed only when the last user releases it.
  if (!list || --shared_of(list)->users > 0) return;
  free_node_list(list);
  std::free(shared_of(list));
}

artnet_node_entry artnet_nl_first(artnet_node_list list) {
  if (!list) return nullptr;
  // A new walk: nothing is under the cursor, so every silent entry can go.
  list->current = nullptr;
  expire_node_list(list, artnet_now());
  // After the full expiry every remaining entry is live, including the first.
  list->current = list->first;
  return list->current ? &list->current->pub : nullptr;
}

artnet_node_entry artnet_nl_next(artnet_node_list list) {
  if (!list || !list->current) return nullptr;
  list->current = live_from(list->current->next, artnet_now());
  return list->current ? &list->current->pub : nullptr;
}

// Counts only live entries, so the result can be below list->length until a sweep runs.
int artnet_nl_get_length(artnet_node_list list) {
  if (!list) return 0;
  const time_t now = artnet_now();
  int live = 0;
  for (artnet_private_entry_s *e = live_from(list->first, now); e; e = live_from(e->next, now)) live++;
  return live;
}

int add_tod_uid(artnet_tod_s *tod, const uint8_t uid[ARTNET_RDM_UID_WIDTH]) {
  if (!tod) return -1;
  if (!tod->data) {
    // The first UID allocates room for 100. Each time the table is full it grows by 50, so the
    // 101st UID reallocates to 150.
    tod->data = static_cast<uint8_t *>(std::malloc(100 * ARTNET_RDM_UID_WIDTH));
    if (!tod->data) {
      artnet_error("%s : malloc error %s", "add_tod_uid", std::strerror(errno));
      return ARTNET_ERR_MEM;
    }
    tod->max_length = 100;
    tod->length = 0;
  }
  if (tod->length == tod->max_length) {
    auto *grown = static_cast<uint8_t *>(std::realloc(tod->data, size_t(tod->max_length + 50) * ARTNET_RDM_UID_WIDTH));
    // On failure the old buffer and its contents stay in place.
    if (!grown) {
      artnet_error("%s : realloc error %s", "add_tod_uid", std::strerror(errno));
      return ARTNET_ERR_MEM;
    }
    tod->data = grown;
    tod->max_length += 50;
  }
  std::memcpy(tod->data + size_t(tod->length) * ARTNET_RDM_UID_WIDTH, uid, ARTNET_RDM_UID_WIDTH);
  tod->length++;
  return ARTNET_OK;
}

int remove_tod_uid(artnet_tod_s *tod, const uint8_t uid[ARTNET_RDM_UID_WIDTH]) {
  if (!tod || !tod->data) return -1;
  for (int i = 0; i < tod->length; ++i) {
    uint8_t *slot = tod->data + size_t(i) * ARTNET_RDM_UID_WIDTH;
    if (std::memcmp(slot, uid, ARTNET_RDM_UID_WIDTH) != 0) continue;
    // The last UID moves into the freed slot, so order is not kept. Only the first match is
    // removed, and an absent UID returns -1.
    std::memmove(slot, tod->data + size_t(tod->length - 1) * ARTNET_RDM_UID_WIDTH, ARTNET_RDM_UID_WIDTH);
    tod->length--;
    return ARTNET_OK;
  }
  return -1;
}

int flush_tod(artnet_tod_s *tod) {
  if (!tod) return -1;
  std::free(tod->data);
  tod->data = nullptr;
  tod->length = 0;
  tod->max_length = 0;
  return ARTNET_OK;
}

int reset_tod(artnet_tod_s *tod) {
  if (!tod) return -1;
  // Drops the pointer without freeing it. It suits only a table that owns nothing yet, as in
  // artnet_new.
  tod->data = nullptr;
  tod->length = 0;
  tod->max_length = 0;
  return ARTNET_OK;
}

#define CHECK_NODE_PORT(n, port)                                                                                       \
  CHECK_NODE(n);                                                                                                       \
  CHECK_PORT(port)

int artnet_add_rdm_device(artnet_node n, int port, const uint8_t uid[ARTNET_RDM_UID_WIDTH]) {
  CHECK_NODE_PORT(n, port);
  // The table is sent whatever add_tod_uid returned.
  add_tod_uid(&n->out[port].port.tod, uid);
  return artnet_tx_tod_data(n, port);
}

int artnet_add_rdm_devices(artnet_node n, int port, const uint8_t *uids, int count) {
  CHECK_NODE_PORT(n, port);
  if (count < 0) return ARTNET_ERR_ARG;
  // uids must hold count UIDs back to back. A count of 0 just sends the current table.
  for (int i = 0; i < count; ++i) add_tod_uid(&n->out[port].port.tod, uids + size_t(i) * ARTNET_RDM_UID_WIDTH);
  return artnet_tx_tod_data(n, port);
}

int artnet_remove_rdm_device(artnet_node n, int port, const uint8_t uid[ARTNET_RDM_UID_WIDTH]) {
  CHECK_NODE_PORT(n, port);
  remove_tod_uid(&n->out[port].port.tod, uid);
  return artnet_tx_tod_data(n, port);
}

} // extern "C"
