// Art-Net wire formats, written byte by byte in wire order.
#include "artnet/packets.h"

#include "artnet/private.h"

#include <cstdio>
#include <cstring>

namespace {

// Writes v low byte first, as the OpCode is sent: 0x5000 becomes 00 50.
void put_u16_le(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v & LOW_BYTE);
  p[1] = uint8_t((v & HIGH_BYTE) >> 8);
}

// Writes v high byte first, as the DMX Length and the ToD UID total are sent: 512 becomes 02 00.
void put_u16_be(uint8_t *p, uint16_t v) {
  p[0] = uint8_t((v & HIGH_BYTE) >> 8);
  p[1] = uint8_t(v & LOW_BYTE);
}

// The address is already in network order, so its four bytes are copied as they lie in memory,
// with no swap.
void put_ip(uint8_t *p, uint32_t ip_network_order) { std::memcpy(p, &ip_network_order, 4); }

// Copies at most size bytes of text, stopping after its terminator.
void put_text(uint8_t *p, const char *text, size_t size) {
  if (!text) return;
  // Never writes the terminator. A text of exactly size bytes fills the field with none, and a
  // shorter one leaves the rest of the field as the buffer held it.
  for (size_t i = 0; i < size && text[i]; ++i) p[i] = uint8_t(text[i]);
}

// Gives the Style byte for a node type. Node and raw share 0x00, and any other type gives -1,
// which pack_reply_template turns into an error.
int style_of(artnet_node_type type) {
  switch (type) {
  case ARTNET_TYPE_SERVER:
    return 0x01;
  case ARTNET_TYPE_NODE:
    return 0x00;
  case ARTNET_TYPE_MEDIA_SERVER:
    return 0x02;
  case ARTNET_TYPE_RAW:
    return 0x00;
  default:
    return -1;
  }
}

} // namespace

extern "C" {

// Fills the 12 bytes every packet starts with: the 8-byte ID with its zero, the OpCode low byte
// first at 8, then version 0 and ARTNET_VERSION at 10 and 11.
void pack_header(uint8_t *d, uint16_t opcode) {
  std::memcpy(d, ARTNET_STRING, ARTNET_STRING_SIZE);
  put_u16_le(d + HEADER_OPCODE, opcode);
  d[HEADER_VERSION] = 0;
  d[HEADER_VERSION + 1] = ARTNET_VERSION;
}

int pack_poll(uint8_t *d, artnet_ttm_value_t ttm) {
  pack_header(d, ARTNET_POLL);
  // TalkToMe is sent as the bitwise complement of ttm, so every bit of ttm is inverted: a ttm of
  // 0xFE goes out as 0x01.
  d[POLL_TALK_TO_ME] = uint8_t(~ttm);
  // Byte 13 is zeroed; the packet ends after it, at 14 bytes.
  d[13] = 0;
  return ARTNET_POLL_LENGTH;
}

// Returns 18 + count, so 512 channels give 530. count is not clamped here: the caller keeps it
// within the buffer behind the 18-byte head.
int pack_dmx(uint8_t *d, uint8_t sequence, uint8_t physical, uint16_t port_address, const uint8_t *data,
             uint16_t count) {
  pack_header(d, ARTNET_DMX);
  d[DMX_SEQUENCE] = sequence;
  d[DMX_PHYSICAL] = physical;
  // Splits the Port-Address into two bytes: 300 (0x012C) gives SubUni 0x2C at 14 and Net 0x01 at
  // 15.
  d[DMX_UNIVERSE] = uint8_t(port_address & LOW_BYTE);
  d[DMX_NET] = uint8_t((port_address & HIGH_BYTE) >> 8);
  put_u16_be(d + DMX_LENGTH, count);
  std::memcpy(d + DMX_DATA, data, count);
  return ARTNET_DMX_HEAD_LENGTH + count;
}

int pack_sync(uint8_t *d) {
  pack_header(d, ARTNET_SYNC);
  d[SYNC_AUX1] = 0;
  d[SYNC_AUX2] = 0;
  return ARTNET_SYNC_LENGTH;
}

int pack_address(uint8_t *d, const char *short_name, const char *long_name, const uint8_t in_addr[4],
                 const uint8_t out_addr[4], uint8_t net_switch, uint8_t subnet, uint8_t command) {
  pack_header(d, ARTNET_ADDRESS);
  d[ADDRESS_NET_SWITCH] = net_switch;
  put_text(d + ADDRESS_SHORT_NAME, short_name, ARTNET_SHORT_NAME_LENGTH);
  put_text(d + ADDRESS_LONG_NAME, long_name, ARTNET_LONG_NAME_LENGTH);
  std::memcpy(d + ADDRESS_SW_IN, in_addr, ARTNET_MAX_PORTS);
  std::memcpy(d + ADDRESS_SW_OUT, out_addr, ARTNET_MAX_PORTS);
  d[ADDRESS_SUBSWITCH] = subnet;
  d[ADDRESS_COMMAND] = command;
  return ARTNET_ADDRESS_LENGTH;
}

int pack_input(uint8_t *d, int16_t num_ports, const uint8_t settings[4]) {
  pack_header(d, ARTNET_INPUT);
  put_u16_be(d + INPUT_NUM_PORTS, uint16_t(num_ports));
  std::memcpy(d + INPUT_SETTINGS, settings, ARTNET_MAX_PORTS);
  return ARTNET_INPUT_LENGTH;
}

// Only the first 32 addresses go out. The packet is 56 bytes whatever count is.
int pack_tod_request(uint8_t *d, const uint8_t *addresses, int count) {
  pack_header(d, ARTNET_TODREQUEST);
  if (count > ARTNET_TOD_REQUEST_MAX) count = ARTNET_TOD_REQUEST_MAX;
  d[TODREQUEST_COMMAND] = 0;
  d[TODREQUEST_ADCOUNT] = uint8_t(count);
  std::memcpy(d + TODREQUEST_ADDRESS, addresses, size_t(count));
  return ARTNET_TODREQUEST_LENGTH;
}

int pack_tod_data(uint8_t *d, uint8_t port, uint8_t address, int total, uint8_t block, const uint8_t *uids, int count) {
  pack_header(d, ARTNET_TODDATA);
  d[12] = 0;
  d[TODDATA_PORT] = port;
  d[TODDATA_COMMAND] = 0;
  d[TODDATA_ADDRESS] = address;
  put_u16_be(d + TODDATA_UID_TOTAL, uint16_t(total));
  d[TODDATA_BLOCK] = block;
  d[TODDATA_UID_COUNT] = uint8_t(count);
  // Each UID takes ARTNET_RDM_UID_WIDTH bytes, and count is not clamped, so it must stay within
  // ARTNET_TOD_DATA_MAX.
  std::memcpy(d + TODDATA_UIDS, uids, size_t(count) * ARTNET_RDM_UID_WIDTH);
  // Zeroes from after the last UID to the end of the packet, so stale bytes never go out. With 200
  // UIDs the zeroed span is empty.
  std::memset(d + TODDATA_UIDS + count * ARTNET_RDM_UID_WIDTH, 0,
              size_t(ARTNET_TODDATA_LENGTH - TODDATA_UIDS - count * ARTNET_RDM_UID_WIDTH));
  return ARTNET_TODDATA_LENGTH;
}

int pack_tod_control(uint8_t *d, uint8_t address, uint8_t command) {
  pack_header(d, ARTNET_TODCONTROL);
  d[TODCONTROL_COMMAND] = command;
  d[TODCONTROL_ADDRESS] = address;
  return ARTNET_TODCONTROL_LENGTH;
}

int pack_rdm(uint8_t *d, uint8_t address, const uint8_t *rdm, int length) {
  pack_header(d, ARTNET_RDM);
  d[RDM_COMMAND] = 0;
  d[RDM_ADDRESS] = address;
  // More than 512 RDM bytes are cut to 512. A null rdm or a length of 0 or less copies nothing,
  // and 536 bytes are still returned.
  if (length > ARTNET_RDM_DATA_MAX) length = ARTNET_RDM_DATA_MAX;
  if (length > 0 && rdm) std::memcpy(d + RDM_DATA, rdm, size_t(length));
  return ARTNET_RDM_LENGTH;
}

int pack_firmware_master(uint8_t *d, uint8_t type, uint8_t block, uint32_t words, const uint8_t *data, int length) {
  pack_header(d, ARTNET_FIRMWAREMASTER);
  d[FIRMWARE_BLOCK_TYPE] = type;
  d[FIRMWARE_BLOCK_ID] = block;
  artnet_misc_int_to_bytes(words, d + FIRMWARE_WORDS);
  // Only one block of ARTNET_FIRMWARE_BLOCK bytes fits; the returned length never changes.
  if (length > ARTNET_FIRMWARE_BLOCK) length = ARTNET_FIRMWARE_BLOCK;
  if (length > 0) std::memcpy(d + FIRMWARE_DATA, data, size_t(length));
  return ARTNET_FIRMWARE_LENGTH;
}

int pack_firmware_reply(uint8_t *d, uint8_t type) {
  pack_header(d, ARTNET_FIRMWAREREPLY);
  d[FIRMWARE_REPLY_TYPE] = type;
  return ARTNET_FIRMWARE_REPLY_LENGTH;
}

int pack_reply_template(uint8_t *d, const artnet_node_s *n) {
  // Zeroing all 239 bytes first leaves every field not written below, such as the version, Status
  // and NodeReport, at 0.
  std::memset(d, 0, ARTNET_REPLY_LENGTH);
  std::memcpy(d, ARTNET_STRING, ARTNET_STRING_SIZE);
  put_u16_le(d + HEADER_OPCODE, ARTNET_REPLY);
  put_ip(d + REPLY_IP, n->ip_addr);
  put_u16_le(d + REPLY_PORT, uint16_t(ARTNET_PORT));
  d[REPLY_SUBSWITCH] = n->net;
  d[REPLY_SUBSWITCH + 1] = n->subnet;
  d[REPLY_OEM] = n->oem_hi;
  d[REPLY_OEM + 1] = n->oem_lo;
  d[REPLY_ESTA] = n->esta_hi;
  d[REPLY_ESTA + 1] = n->esta_lo;
  // Names received over the network may fill their field: copy the field, no more.
  std::memcpy(d + REPLY_SHORT_NAME, n->short_name, ARTNET_SHORT_NAME_LENGTH);
  std::memcpy(d + REPLY_LONG_NAME, n->long_name, ARTNET_LONG_NAME_LENGTH);

  // NumPorts is one past the highest index whose input or output is enabled: with only port 2
  // enabled it is 3. Only its low byte is written.
  int num_ports = 0;
  for (int i = ARTNET_MAX_PORTS - 1; i >= 0; --i) {
    if (n->in[i].port.enabled || n->out[i].port.enabled) {
      num_ports = i + 1;
      break;
    }
  }
  d[REPLY_NUM_PORTS + 1] = uint8_t(num_ports);
  for (int i = 0; i < ARTNET_MAX_PORTS; ++i) {
    d[REPLY_PORT_TYPES + i] = n->port_types[i];
    d[REPLY_GOOD_INPUT + i] = n->in[i].port.status;
    d[REPLY_GOOD_OUTPUT + i] = n->out[i].port.status;
    d[REPLY_SW_IN + i] = n->in[i].port.addr;
    d[REPLY_SW_OUT + i] = n->out[i].port.addr;
  }
  std::memcpy(d + REPLY_MAC, n->hw_addr, ARTNET_MAC_SIZE);
  put_ip(d + REPLY_BIND_IP, n->ip_addr);
  d[REPLY_BIND_INDEX] = n->bind_index;
  d[REPLY_STATUS2] = STATUS2_PORT_ADDRESS_15BIT;
  // The style is checked last. On ARTNET_ERR_STATE the buffer is already filled apart from the
  // Style byte.
  int style = style_of(n->node_type);
  if (style < 0) return ARTNET_ERR_STATE;
  d[REPLY_STYLE] = uint8_t(style);
  return ARTNET_REPLY_LENGTH;
}

void pack_node_report(uint8_t *reply, int report_code, int reply_count) {
  char report[ARTNET_REPORT_LENGTH];
  // The code goes out as four hex digits and the count as four decimal ones, so code 1 at count 5
  // starts "0001 [0005]". snprintf cuts the text to fit the buffer.
  std::snprintf(report, sizeof report, "%04x [%04i] lumenode", report_code, reply_count);
  // The field is zeroed before the copy, so the copy, which leaves out the terminator, still ends
  // in zeros.
  std::memset(reply + REPLY_NODE_REPORT, 0, ARTNET_REPORT_LENGTH);
  std::memcpy(reply + REPLY_NODE_REPORT, report, std::strlen(report));
}

// Reads the OpCode at byte 8 without checking the packet's length.
int artnet_packet_opcode(const artnet_packet_s *p) { return p ? int(read_u16_le(p->data + 8)) : int(ARTNET_ERR_ARG); }

int artnet_read_dmx_packet(const artnet_packet_s *p, artnet_dmx_packet_s *out) {
  if (!p || !out || p->length < ARTNET_DMX_HEAD_LENGTH || read_u16_le(p->data + 8) != ARTNET_DMX) return ARTNET_ERR_ARG;
  // The Length field is the sender's word: count only what the datagram holds.
  int length = read_u16_be(p->data + DMX_LENGTH);
  // A datagram of 100 bytes whose Length field claims 512 yields 82 channels.
  if (length > p->length - DMX_DATA) length = p->length - DMX_DATA;
  if (length > ARTNET_MAX_DMX) length = ARTNET_MAX_DMX;
  out->from = p->from;
  // Reads SubUni as the low byte and Net as the high byte, without masking Net's top bit.
  out->port_address = read_u16_le(p->data + DMX_UNIVERSE);
  out->length = length;
  // Points into the packet rather than copying, so the data lives only as long as p does.
  out->data = p->data + DMX_DATA;
  return ARTNET_OK;
}

} // extern "C"
