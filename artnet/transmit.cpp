// Transmit path: the public send operations and the internal builders that
// turn node state into packets and hand each one to the network layer.
#include "artnet/checks.h"
#include "artnet/packets.h"
#include "artnet/port_address.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// True only for the server and raw node types; poll sending and every node-programming operation
// are refused for any other type.
bool server_or_raw(const artnet_node_s *n) {
  return n->node_type == ARTNET_TYPE_SERVER || n->node_type == ARTNET_TYPE_RAW;
}

// Checks of the operations that program one discovered node, in their order.
int programmable_entry(artnet_node_s *n, artnet_node_entry e, artnet_private_entry_s **out) {
  *out = find_private_entry(n, e);
  // The lookup comes first, so an unknown entry gives ARTNET_ERR_ARG even on a stopped node. Then
  // the mode gives ARTNET_ERR_ACTION, then the type gives ARTNET_ERR_STATE. *out is written before
  // any check, so it may be null on failure.
  if (!*out) return ARTNET_ERR_ARG;
  if (n->mode != ARTNET_MODE_ON) return ARTNET_ERR_ACTION;
  if (!server_or_raw(n)) return ARTNET_ERR_STATE;
  return ARTNET_OK;
}

// Zeroes the whole record, so from, type and any unpacked data bytes start at 0. Callers only set
// length after packing into data.
void start_packet(artnet_packet_s &p, uint32_t to) {
  std::memset(&p, 0, sizeof p);
  p.to = to;
}

// The packed ArtDmx is reused unchanged for every destination; only the address changes between
// sends.
int send_dmx_to(artnet_node_s *n, artnet_packet_s &p, uint32_t to) {
  p.to = to;
  return artnet_net_send(n, &p);
}

} // namespace

extern "C" {

// Broadcast is the default destination. A given ip replaces it, and if that text does not convert,
// its error is returned before anything is packed or sent.
int artnet_tx_poll(artnet_node_s *n, const char *ip, artnet_ttm_value_t ttm) {
  artnet_packet_s p;
  start_packet(p, n->bcast_addr);
  if (ip) {
    int ret = artnet_net_inet_aton(ip, &p.to);
    if (ret) return ret;
  }
  p.length = pack_poll(p.data, ttm);
  return artnet_net_send(n, &p);
}

int artnet_tx_sync(artnet_node_s *n, const char *ip) {
  artnet_packet_s p;
  start_packet(p, n->bcast_addr);
  if (ip) {
    int ret = artnet_net_inet_aton(ip, &p.to);
    if (ret) return ret;
  }
  p.length = pack_sync(p.data);
  return artnet_net_send(n, &p);
}

// The reply is packed once into n->reply_template; artnet_tx_poll_reply copies it for every send.
// A negative result from the packer means the node type has no layout.
int artnet_tx_build_art_poll_reply(artnet_node_s *n) {
  if (pack_reply_template(n->reply_template, n) < 0) {
    artnet_error("Node type not recognised!");
    return ARTNET_ERR_STATE;
  }
  return ARTNET_OK;
}

// Only an unsolicited reply (response zero) on a running node advances reply_count before it is
// packed into the node report. Port statuses are overwritten from live state each time, so the
// template needs no rebuild when they change.
int artnet_tx_poll_reply(artnet_node_s *n, int response) {
  if (!response && n->mode == ARTNET_MODE_ON) n->reply_count++;
  artnet_packet_s p;
  start_packet(p, n->reply_addr);
  std::memcpy(p.data, n->reply_template, ARTNET_REPLY_LENGTH);
  p.length = ARTNET_REPLY_LENGTH;
  for (int i = 0; i < ARTNET_MAX_PORTS; ++i) {
    p.data[REPLY_GOOD_INPUT + i] = n->in[i].port.status;
    p.data[REPLY_GOOD_OUTPUT + i] = n->out[i].port.status;
  }
  pack_node_report(p.data, n->report_code, n->reply_count);
  return artnet_net_send(n, &p);
}

// Only enabled output ports contribute, in port order. With none enabled, the request is still
// sent, with a count of 0.
int artnet_tx_tod_request(artnet_node_s *n) {
  uint8_t addresses[ARTNET_MAX_PORTS];
  int count = 0;
  for (int i = 0; i < ARTNET_MAX_PORTS; ++i)
    if (n->out[i].port.enabled) addresses[count++] = n->out[i].port.addr;
  artnet_packet_s p;
  start_packet(p, n->bcast_addr);
  p.length = pack_tod_request(p.data, addresses, count);
  return artnet_net_send(n, &p);
}

// Splits the table into blocks of at most ARTNET_TOD_DATA_MAX UIDs, each carrying the full length
// and its block number. If the maximum were 200, 450 UIDs would go as blocks 0, 1 and 2 of 200,
// 200 and 50. An empty table sends nothing and returns ARTNET_OK. The port is not range-checked
// here.
int artnet_tx_tod_data(artnet_node_s *n, int port) {
  const artnet_tod_s &tod = n->out[port].port.tod;
  artnet_packet_s p;
  start_packet(p, n->bcast_addr);
  int remaining = tod.length;
  uint8_t block = 0;
  while (remaining > 0) {
    int count = remaining < ARTNET_TOD_DATA_MAX ? remaining : ARTNET_TOD_DATA_MAX;
    p.length = pack_tod_data(p.data, uint8_t(port), n->out[port].port.addr, tod.length, block,
                             tod.data + size_t(tod.length - remaining) * ARTNET_RDM_UID_WIDTH, count);
    // A failed block ends the run: later blocks would describe a table the peer cannot rebuild.
    if (artnet_net_send(n, &p) != ARTNET_OK) return 1;
    block++;
    remaining -= count;
  }
  return ARTNET_OK;
}

int artnet_tx_tod_control(artnet_node_s *n, uint8_t address, artnet_tod_command_code command) {
  artnet_packet_s p;
  start_packet(p, n->bcast_addr);
  p.length = pack_tod_control(p.data, address, uint8_t(command));
  return artnet_net_send(n, &p);
}

int artnet_tx_rdm(artnet_node_s *n, uint8_t address, const uint8_t *data, int length) {
  artnet_packet_s p;
  start_packet(p, n->bcast_addr);
  p.length = pack_rdm(p.data, address, data, length);
  return artnet_net_send(n, &p);
}

// The first block (bytes_current 0) is always typed FIRST, even when the whole image fits in it. A
// later block shorter than a full block is LAST, and anything else is CONT. The length field is
// the image size in 16-bit words.
int artnet_tx_firmware_packet(artnet_node_s *n, artnet_firmware_s *fw) {
  int remaining = fw->bytes_total - fw->bytes_current;
  int length = remaining < ARTNET_FIRMWARE_BLOCK ? remaining : ARTNET_FIRMWARE_BLOCK;
  uint8_t type;
  if (fw->bytes_current == 0)
    type = fw->ubea ? ARTNET_FIRMWARE_UBEAFIRST : ARTNET_FIRMWARE_FIRMFIRST;
  else if (length != ARTNET_FIRMWARE_BLOCK)
    type = fw->ubea ? ARTNET_FIRMWARE_UBEALAST : ARTNET_FIRMWARE_FIRMLAST;
  else
    type = fw->ubea ? ARTNET_FIRMWARE_UBEACONT : ARTNET_FIRMWARE_FIRMCONT;
  artnet_packet_s p;
  start_packet(p, fw->peer);
  p.length = pack_firmware_master(p.data, type, uint8_t(fw->expected_block), uint32_t(fw->bytes_total / 2),
                                  reinterpret_cast<const uint8_t *>(fw->data) + fw->bytes_current, length);
  int ret = artnet_net_send(n, &p);
  // Offset, block number and time advance only after a successful send, so calling again after a
  // failure resends the same block.
  if (ret == ARTNET_OK) {
    fw->bytes_current += length;
    // BlockId is the counter's low byte: 255 is followed by 0, as receivers expect.
    fw->expected_block++;
    fw->last_time = artnet_now();
  }
  return ret;
}

int artnet_tx_firmware_reply(artnet_node_s *n, uint32_t ip, artnet_firmware_status_code code) {
  artnet_packet_s p;
  start_packet(p, ip);
  p.length = pack_firmware_reply(p.data, uint8_t(code));
  return artnet_net_send(n, &p);
}

int artnet_send_poll(artnet_node n, const char *ip, artnet_ttm_value_t talk_to_me) {
  CHECK_NODE(n);
  CHECK_RUNNING(n);
  if (!server_or_raw(n)) {
    artnet_error("%s : Not sending poll, not a server or raw device", __func__);
    return ARTNET_ERR_STATE;
  }
  return artnet_tx_poll(n, ip, talk_to_me);
}

int artnet_send_poll_reply(artnet_node n) {
  CHECK_NODE(n);
  CHECK_RUNNING(n);
  return artnet_tx_poll_reply(n, 0);
}

// Validates the length and port, marks the port active (even if the send then fails), packs once,
// then picks the destinations.
int artnet_send_dmx(artnet_node n, int port, uint16_t length, const uint8_t *data, artnet_node_entry target) {
  CHECK_NODE(n);
  CHECK_RUNNING(n);
  CHECK_PORT(port);
  if (length < 1 || length > ARTNET_MAX_DMX) {
    artnet_error("%s : Length of dmx data out of bounds (%i < 1 || %i > ARTNET_MAX_DMX)", __func__, length, length);
    return ARTNET_ERR_ARG;
  }
  artnet_in_port_s &in = n->in[port];
  if (in.port.status & PORT_STATUS_DISABLED_MASK) {
    artnet_error("%s : attempt to send on a disabled port (id:%i)", __func__, port);
    return ARTNET_ERR_ARG;
  }
  in.port.status |= PORT_STATUS_ACT_MASK;

  artnet_packet_s p;
  // p is not zeroed here: from and type are set by hand, and to is set by send_dmx_to.
  p.from = 0;
  p.type = ARTNET_DMX;
  const uint16_t port_address = artnet_port_address_of_sub_uni(n->net, in.port.addr);
  p.length = pack_dmx(p.data, in.seq, uint8_t(port), port_address, data, length);

  // A target gets a unicast. A limit of 0 or less gets a broadcast. Otherwise the subscribers to
  // this Port-Address are looked up, up to the limit.
  if (target) {
    uint32_t to;
    std::memcpy(&to, target->ip, sizeof to);
    send_dmx_to(n, p, to); // a lost unicast must not hold the sequence back
  } else if (n->bcast_limit <= 0) {
    int ret = send_dmx_to(n, p, n->bcast_addr);
    if (ret) return ret;
  } else {
    // Zeroed so that the stored addresses end at the first 0.
    auto *room = static_cast<uint32_t *>(std::calloc(size_t(n->bcast_limit), sizeof(uint32_t)));
    int count = room ? find_nodes_from_uni(n->node_list, port_address, room, n->bcast_limit) : 0;
    // With no memory, or more subscribers reported than the limit allows, the frame falls back to
    // one broadcast. For example, a limit of 3 with 2 subscribers gives two unicasts, while 4
    // reported gives a broadcast.
    if (!room || count > n->bcast_limit) {
      int ret = send_dmx_to(n, p, n->bcast_addr);
      if (ret) {
        std::free(room);
        return ret;
      }
    } else {
      // Stops at the first zero slot. With no subscribers, nothing is sent, yet the sequence still
      // advances below.
      for (int i = 0; i < n->bcast_limit && room[i]; ++i) send_dmx_to(n, p, room[i]);
    }
    std::free(room);
  }
  // The sequence advances after every path that did not return an error, and wraps from 255 to 0.
  in.seq = uint8_t(in.seq + 1);
  return ARTNET_OK;
}

int artnet_send_sync(artnet_node n, const char *ip) {
  CHECK_NODE(n);
  CHECK_RUNNING(n);
  return artnet_tx_sync(n, ip);
}

// Returns the number of subscribers found on success. The running check is left to
// artnet_send_dmx.
int artnet_send_dmx_to_subscribers(artnet_node n, int port, uint16_t length, const uint8_t *data) {
  CHECK_NODE(n);
  CHECK_PORT(port);
  uint32_t room[MAX_NODE_BCAST_LIMIT];
  const uint16_t port_address = artnet_port_address_of_sub_uni(n->net, n->in[port].port.addr);
  const int count = find_nodes_from_uni(n->node_list, port_address, room, MAX_NODE_BCAST_LIMIT);
  if (count == 0) return 0; // nobody to send to: the sequence stays
  // The broadcast limit makes artnet_send_dmx send one unicast per subscriber.
  const int32_t limit = n->bcast_limit;
  // Raising the limit to the lookup's capacity makes artnet_send_dmx unicast to each subscriber
  // rather than broadcast.
  n->bcast_limit = MAX_NODE_BCAST_LIMIT;
  const int ret = artnet_send_dmx(n, port, length, data, nullptr);
  // The saved limit is restored whether or not the send succeeded.
  n->bcast_limit = limit;
  return ret < 0 ? ret : count;
}

// The universe byte is used directly as the Port-Address. The sequence and physical port are 0,
// and the frame is always broadcast with no port state touched.
int artnet_raw_send_dmx(artnet_node n, uint8_t universe, uint16_t length, const uint8_t *data) {
  CHECK_NODE(n);
  CHECK_RUNNING(n);
  if (n->node_type != ARTNET_TYPE_RAW) return ARTNET_ERR_STATE;
  if (length < 1 || length > ARTNET_MAX_DMX) {
    artnet_error("%s : Length of dmx data out of bounds (%i < 1 || %i > ARTNET_MAX_DMX)", __func__, length, length);
    return ARTNET_ERR_ARG;
  }
  artnet_packet_s p;
  start_packet(p, n->bcast_addr);
  p.length = pack_dmx(p.data, 0, 0, universe, data, length);
  return artnet_net_send(n, &p);
}

namespace {
// ArtAddress goes by unicast to the address the entry was discovered from, after the
// programmable-entry checks.
int send_address(artnet_node n, artnet_node_entry e, const char *short_name, const char *long_name,
                 const uint8_t in_addr[ARTNET_MAX_PORTS], const uint8_t out_addr[ARTNET_MAX_PORTS], uint8_t net_switch,
                 uint8_t subnet, uint8_t command) {
  artnet_private_entry_s *pe = nullptr;
  if (int ret = programmable_entry(n, e, &pe)) return ret;
  artnet_packet_s p;
  start_packet(p, pe->source_ip);
  p.length = pack_address(p.data, short_name, long_name, in_addr, out_addr, net_switch, subnet, command);
  return artnet_net_send(n, &p);
}
} // namespace

int artnet_send_address(artnet_node n, artnet_node_entry e, const char *short_name, const char *long_name,
                        const uint8_t in_addr[ARTNET_MAX_PORTS], const uint8_t out_addr[ARTNET_MAX_PORTS],
                        uint8_t subnet, uint8_t command) {
  CHECK_NODE(n);
  // No Net argument: the receiver's Net is left alone rather than reset to its default.
  return send_address(n, e, short_name, long_name, in_addr, out_addr, PROGRAM_NO_CHANGE, subnet, command);
}

int artnet_send_address_net(artnet_node n, artnet_node_entry e, const char *short_name, const char *long_name,
                            const uint8_t in_addr[ARTNET_MAX_PORTS], const uint8_t out_addr[ARTNET_MAX_PORTS],
                            uint8_t net_switch, uint8_t subnet, uint8_t command) {
  CHECK_NODE(n);
  return send_address(n, e, short_name, long_name, in_addr, out_addr, net_switch, subnet, command);
}

// The settings are packed against the entry's own port count, not the local node's.
int artnet_send_input(artnet_node n, artnet_node_entry e, const uint8_t settings[ARTNET_MAX_PORTS]) {
  CHECK_NODE(n);
  artnet_private_entry_s *pe = nullptr;
  if (int ret = programmable_entry(n, e, &pe)) return ret;
  artnet_packet_s p;
  start_packet(p, pe->source_ip);
  p.length = pack_input(p.data, pe->pub.num_ports, settings);
  return artnet_net_send(n, &p);
}

// The image is copied, so the caller may release it once the call returns. Zero words is allowed,
// and malloc then gets 1 byte so that data is non-null. Only the first block is sent here; each
// further block needs another artnet_tx_firmware_packet call on this record.
int artnet_send_firmware(artnet_node n, artnet_node_entry e, int ubea, const uint16_t *image, int words,
                         artnet_fw_complete_callback done, void *user) {
  CHECK_NODE(n);
  artnet_private_entry_s *pe = nullptr;
  if (int ret = programmable_entry(n, e, &pe)) return ret;
  if (words < 0 || (words > 0 && !image)) return ARTNET_ERR_ARG;
  size_t bytes = size_t(words) * 2;
  auto *copy = static_cast<uint16_t *>(std::malloc(bytes ? bytes : 1));
  if (!copy) {
    artnet_error("%s : malloc error %s", __func__, std::strerror(errno));
    return ARTNET_ERR_MEM;
  }
  if (bytes) std::memcpy(copy, image, bytes);
  artnet_firmware_s &fw = pe->firmware;
  std::free(fw.data); // a download still running to that node is replaced
  fw.data = copy;
  fw.bytes_current = 0;
  fw.bytes_total = int32_t(bytes);
  fw.peer = pe->source_ip;
  fw.ubea = ubea;
  fw.expected_block = 0;
  fw.callback = done;
  fw.user_data = user;
  return artnet_tx_firmware_packet(n, &fw);
}

// The entry is checked before the running state, and neither node type nor mode is checked, unlike
// the programming operations.
int artnet_send_firmware_reply(artnet_node n, artnet_node_entry e, artnet_firmware_status_code code) {
  CHECK_NODE(n);
  artnet_private_entry_s *pe = find_private_entry(n, e);
  if (!pe) return ARTNET_ERR_ARG;
  CHECK_RUNNING(n);
  return artnet_tx_firmware_reply(n, pe->source_ip, code);
}

// Only the node check is made here; the packet goes to the broadcast address.
int artnet_send_tod_request(artnet_node n) {
  CHECK_NODE(n);
  return artnet_tx_tod_request(n);
}

int artnet_send_tod_control(artnet_node n, uint8_t address, artnet_tod_command_code command) {
  CHECK_NODE(n);
  return artnet_tx_tod_control(n, address, command);
}

// CHECK_PORT bounds the port before artnet_tx_tod_data indexes n->out with it.
int artnet_send_tod_data(artnet_node n, int port) {
  CHECK_NODE(n);
  CHECK_PORT(port);
  return artnet_tx_tod_data(n, port);
}

int artnet_send_rdm(artnet_node n, uint8_t address, const uint8_t *data, int length) {
  CHECK_NODE(n);
  return artnet_tx_rdm(n, address, data, length);
}

} // extern "C"
