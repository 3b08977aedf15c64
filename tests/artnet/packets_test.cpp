// Byte-exact layouts of every packet kind the engine writes.
#include "artnet/packets.h"
#include "artnet/private.h"
#include "support/engine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Linked with C naming so the call reaches a function built as C. The CHeader test expects it to
// return 3 plus ARTNET_ERR_ARG and to leave one null-argument error behind.
extern "C" int beam_c_caller(void);

namespace {

using Bytes = std::vector<uint8_t>;

// The fixed 12-byte start of every packet: the 8-byte ID with its terminating zero, the opcode low
// byte first, then protocol version 14 high byte first. For example, 0x5000 gives 0x00 then 0x50
// at offsets 8 and 9.
Bytes Header(uint16_t opcode) {
  return {'A', 'r', 't', '-', 'N', 'e', 't', 0, uint8_t(opcode & 0xFF), uint8_t(opcode >> 8), 0, 14};
}

// A packet of the given length: zeros, with the given byte runs laid over it.
Bytes Expect(size_t length, const std::map<size_t, Bytes> &runs) {
  // Starts all zero, so any byte that no run covers is expected to be zero.
  Bytes out(length, 0);
  // std::map visits the runs in rising offset order, so where two runs overlap, the one at the
  // higher offset wins.
  for (const auto &[offset, bytes] : runs) std::copy(bytes.begin(), bytes.end(), out.begin() + long(offset));
  return out;
}

// Zeroing the buffer first lets bytes the builder skips compare equal to the zero background from
// Expect. The builder's return value sets how many bytes are compared.
Bytes Build(const std::function<int(uint8_t *)> &builder) {
  uint8_t buf[ARTNET_MAX_PACKET];
  std::memset(buf, 0, sizeof buf);
  int length = builder(buf);
  return Bytes(buf, buf + length);
}

// Counts up from first and wraps modulo 256. For example, Seq(600, 1) gives 1 through 255, then 0,
// 1, and so on, so kRdm holds a 0 at index 255.
Bytes Seq(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(first + i);
  return b;
}

// The name becomes the gtest parameter name, so it may hold only letters, digits and underscores.
struct LayoutCase {
  std::string name;
  std::function<int(uint8_t *)> build;
  Bytes expected;
};

// Port settings shared by the ArtAddress and ArtInput cases; each byte appears verbatim in the
// expected packets.
const uint8_t kIn[4] = {0x81, 0x7F, 0x00, 0x83};
const uint8_t kOut[4] = {0x91, 0x92, 0x7F, 0x00};
// Three 6-byte UIDs, 0xA0 through 0xB1.
const Bytes kUids = Seq(6 * 3, 0xA0);
const Bytes kRdm = Seq(600, 1);
const Bytes kImage = Seq(1500, 7);
const Bytes kDmx = Seq(512, 1);

// Multi-byte fields follow the expected bytes. A Port-Address is split into SubUni then Net, so
// 0x12C gives 0x2C, 0x01. ArtDmx and ArtTodData lengths and totals are high byte first: 450
// becomes 0x01, 0xC2 and 750 becomes 0x02, 0xEE. The ArtRdm length stays 536 whether 3, 600 or -4
// bytes are passed. Data is cut at 512, and a negative length copies nothing.
std::vector<LayoutCase> Cases() {
  return {
      {"ArtPoll", [](uint8_t *d) { return pack_poll(d, ARTNET_TTM_REPLY_ON_CHANGE); },
       Expect(14, {{0, Header(0x2000)}, {12, {0x02}}})},
      {"ArtDmxOneChannel", [](uint8_t *d) { return pack_dmx(d, 7, 2, 0x35, kDmx.data(), 1); },
       Expect(19, {{0, Header(0x5000)}, {12, {7, 2, 0x35, 0, 0x00, 0x01, 0x01}}})},
      {"ArtDmxFull", [](uint8_t *d) { return pack_dmx(d, 255, 3, 0xFF, kDmx.data(), 512); },
       Expect(530, {{0, Header(0x5000)}, {12, {255, 3, 0xFF, 0, 0x02, 0x00}}, {18, kDmx}})},
      {"ArtDmxNet1", [](uint8_t *d) { return pack_dmx(d, 7, 2, 0x12C, kDmx.data(), 1); },
       Expect(19, {{0, Header(0x5000)}, {12, {7, 2, 0x2C, 0x01, 0x00, 0x01, 0x01}}})},
      {"ArtDmxNet127", [](uint8_t *d) { return pack_dmx(d, 0, 0, 0x7FFF, kDmx.data(), 1); },
       Expect(19, {{0, Header(0x5000)}, {12, {0, 0, 0xFF, 0x7F, 0x00, 0x01, 0x01}}})},
      {"ArtSync", [](uint8_t *d) { return pack_sync(d); }, Expect(14, {{0, Header(0x5200)}})},
      {"ArtAddressNetSwitch", [](uint8_t *d) { return pack_address(d, "", "", kIn, kOut, 0x81, 0x82, 0x00); },
       Expect(107, {{0, Header(0x6000)}, {12, {0x81}}, {96, {0x81, 0x7F, 0x00, 0x83, 0x91, 0x92, 0x7F, 0x00, 0x82}}})},
      {"ArtAddress", [](uint8_t *d) { return pack_address(d, "short", "a long name", kIn, kOut, 0, 0x83, 0x51); },
       Expect(107, {{0, Header(0x6000)},
                    {14, {'s', 'h', 'o', 'r', 't'}},
                    {32, {'a', ' ', 'l', 'o', 'n', 'g', ' ', 'n', 'a', 'm', 'e'}},
                    {96, {0x81, 0x7F, 0x00, 0x83, 0x91, 0x92, 0x7F, 0x00, 0x83, 0x00, 0x51}}})},
      {"ArtAddressFullNames",
       [](uint8_t *d) {
         // Names that fill their fields are cut at the field, not terminated.
         return pack_address(d, std::string(30, 'S').c_str(), std::string(80, 'L').c_str(), kIn, kOut, 0, 0, 0);
       },
       Expect(107, {{0, Header(0x6000)},
                    {14, Bytes(18, 'S')},
                    {32, Bytes(64, 'L')},
                    {96, {0x81, 0x7F, 0x00, 0x83, 0x91, 0x92, 0x7F, 0x00}}})},
      {"ArtInput", [](uint8_t *d) { return pack_input(d, 0x0102, kIn); },
       Expect(20, {{0, Header(0x7000)}, {14, {0x01, 0x02, 0x81, 0x7F, 0x00, 0x83}}})},
      {"ArtTodRequest",
       [](uint8_t *d) {
         // Two addresses give a count of 2 at offset 23 and the addresses from offset 24. The
         // packet still spans all 32 address slots: 24 + 32 = 56 bytes.
         const uint8_t addrs[2] = {0x12, 0x34};
         return pack_tod_request(d, addrs, 2);
       },
       Expect(56, {{0, Header(0x8000)}, {22, {0x00, 0x02, 0x12, 0x34}}})},
      {"ArtTodData", [](uint8_t *d) { return pack_tod_data(d, 2, 0x45, 450, 1, kUids.data(), 3); },
       Expect(1228, {{0, Header(0x8100)}, {13, {2}}, {22, {0, 0x45, 0x01, 0xC2, 1, 3}}, {28, kUids}})},
      {"ArtTodControl", [](uint8_t *d) { return pack_tod_control(d, 0x21, 0x01); },
       Expect(24, {{0, Header(0x8200)}, {22, {0x01, 0x21}}})},
      {"ArtRdmCutAt512", [](uint8_t *d) { return pack_rdm(d, 0x21, kRdm.data(), 600); },
       Expect(536, {{0, Header(0x8300)}, {23, {0x21}}, {24, Bytes(kRdm.begin(), kRdm.begin() + 512)}})},
      {"ArtRdmShort", [](uint8_t *d) { return pack_rdm(d, 0x05, kRdm.data(), 3); },
       Expect(536, {{0, Header(0x8300)}, {23, {0x05}}, {24, {1, 2, 3}}})},
      {"ArtRdmNegativeLength", [](uint8_t *d) { return pack_rdm(d, 0x05, kRdm.data(), -4); },
       Expect(536, {{0, Header(0x8300)}, {23, {0x05}}})},
      {"ArtFirmwareMasterLastBlock",
       [](uint8_t *d) { return pack_firmware_master(d, 0x02, 1, 750, kImage.data() + 1024, 476); },
       Expect(1064, {{0, Header(0xF200)},
                     {14, {0x02, 0x01, 0x00, 0x00, 0x02, 0xEE}},
                     {40, Bytes(kImage.begin() + 1024, kImage.end())}})},
      {"ArtFirmwareReply", [](uint8_t *d) { return pack_firmware_reply(d, 0xFF); },
       Expect(36, {{0, Header(0xF300)}, {14, {0xFF}}})},
  };
}

class PacketLayout : public testing::TestWithParam<LayoutCase> {};

// Comparing whole vectors checks the returned length as well as every byte.
TEST_P(PacketLayout, IsByteExact) { EXPECT_EQ(Build(GetParam().build), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(AllKinds, PacketLayout, testing::ValuesIn(Cases()),
                         [](const auto &info) { return info.param.name; });

// A node record filled by hand: the template needs no socket.
struct TemplateNode {
  // calloc zeroes the record, so every field a test does not set reads as zero.
  artnet_node_s *n = static_cast<artnet_node_s *>(std::calloc(1, sizeof(artnet_node_s)));
  ~TemplateNode() { std::free(n); }
};

TEST(ReplyTemplate, CarriesNodeStateInWireOrder) {
  TemplateNode t;
  artnet_node_s *n = t.n;
  // Stored in network order, this gives 10, 99, 0, 1 both at offset 10 and at BindIp, offset 207.
  n->ip_addr = htonl(0x0A630001);
  n->subnet = 3;
  n->oem_hi = 0x04;
  n->oem_lo = 0x31;
  n->esta_hi = 0x7F;
  n->esta_lo = 0xF0;
  // Lands at offset 26, right after the two ESTA bytes at 24 and 25.
  std::strcpy(n->short_name, "corv-recv");
  // No terminator is left in the long name. The expected 64 'L' bytes at offset 44 show that the
  // reply copies the whole field and stops at its end.
  std::memset(n->long_name, 'L',
              sizeof n->long_name); // as an ArtAddress may leave it
  // Appears at PortTypes[0], offset 174. NumPorts at 173 is 3 because out[2] is the highest
  // enabled port.
  n->port_types[0] = 0x80;
  // Only out[2] is enabled, yet the input's address 0x31 still appears at SwIn[0], offset 186. The
  // reply carries addresses whether or not a port is enabled.
  n->out[2].port.enabled = 1;
  n->out[2].port.addr = 0x35;
  n->out[2].port.status = 0x80;
  n->in[0].port.addr = 0x31;
  n->in[1].port.status = 0x08;
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(n->hw_addr, mac, 6);
  n->node_type = ARTNET_TYPE_MEDIA_SERVER;
  n->bind_index = 3;

  // 239 bytes is the full ArtPollReply that pack_reply_template must return.
  uint8_t reply[239];
  ASSERT_EQ(pack_reply_template(reply, n), 239);
  // Offsets used here: 18 NetSwitch (0), 19 SubSwitch, 20 and 21 OEM, 178 GoodInput, 182
  // GoodOutput, 186 SwIn, 190 SwOut, 200 Style, and 201 to 206 the MAC.
  Bytes expected = Expect(239, {{0, {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x21, 10, 99, 0, 1, 0x36, 0x19}},
                                {19, {3, 0x04, 0x31}},
                                {24, {0x7F, 0xF0, 'c', 'o', 'r', 'v', '-', 'r', 'e', 'c', 'v'}},
                                {44, Bytes(64, 'L')},
                                {173, {3, 0x80, 0, 0, 0}},
                                {178, {0, 0x08, 0, 0, 0, 0, 0x80, 0, 0x31, 0, 0, 0, 0, 0, 0x35, 0}},
                                {200, {0x02, 1, 2, 3, 4, 5, 6}},
                                {207, {10, 99, 0, 1, 3, 0x08}}}); // BindIp, BindIndex, Status2: 15-bit Port-Addresses
  EXPECT_EQ(Bytes(reply, reply + 239), expected);
}

TEST(ReplyTemplate, NetSwitchCarriesTheNet) {
  TemplateNode t;
  uint8_t reply[239];
  for (uint8_t net : {0, 1, 0x7F}) {
    // Clears the record each round so no earlier Net leaks into the next.
    std::memset(t.n, 0, sizeof *t.n);
    t.n->node_type = ARTNET_TYPE_NODE;
    t.n->net = net;
    t.n->subnet = 2;
    t.n->out[0].port.enabled = 1;
    t.n->out[0].port.addr = 0x2C;
    ASSERT_EQ(pack_reply_template(reply, t.n), 239);
    EXPECT_EQ(Bytes(reply + 18, reply + 20), (Bytes{net, 2})) << int(net); // NetSwitch, SubSwitch
    // SwOut is the port's stored byte as is, 0x2C, with the subnet nibble left in.
    EXPECT_EQ(reply[190], 0x2C) << int(net);                               // SwOut[0]
  }
}

// NumPorts is one more than the highest enabled index among inputs and outputs: out 2 gives 3, and
// in 3 with out 0 gives 4. With nothing enabled it is 0. Style comes from the type only.
TEST(ReplyTemplate, NumPortsAndStyleFollowPortsAndType) {
  TemplateNode t;
  uint8_t reply[239];
  const struct {
    artnet_node_type type;
    int in_port, out_port; // -1: none enabled
    int num_ports, style;
  } cases[] = {
      {ARTNET_TYPE_SERVER, -1, -1, 0, 0x01},
      {ARTNET_TYPE_NODE, -1, 2, 3, 0x00},
      {ARTNET_TYPE_RAW, 3, 0, 4, 0x00},
      {ARTNET_TYPE_MEDIA_SERVER, 0, -1, 1, 0x02},
  };
  for (const auto &c : cases) {
    std::memset(t.n, 0, sizeof *t.n);
    t.n->node_type = c.type;
    if (c.in_port >= 0) t.n->in[c.in_port].port.enabled = 1;
    if (c.out_port >= 0) t.n->out[c.out_port].port.enabled = 1;
    ASSERT_EQ(pack_reply_template(reply, t.n), 239);
    EXPECT_EQ(reply[173], c.num_ports) << "type " << c.type;
    EXPECT_EQ(reply[200], c.style) << "type " << c.type;
  }
  // The record still holds the media server case. Style reads 0 afterwards although the last good
  // call wrote 0x02 there, so a failing call still overwrites that byte.
  for (artnet_node_type bad : {ARTNET_TYPE_ROUTER, ARTNET_TYPE_BACKUP, artnet_node_type(9)}) {
    t.n->node_type = bad;
    EXPECT_EQ(pack_reply_template(reply, t.n), ARTNET_ERR_STATE);
    EXPECT_EQ(reply[200], 0);
  }
}

TEST(NodeReport, FormatsCodeAndCountAndClearsTheField) {
  uint8_t reply[239];
  // Filling with 0xEE shows any byte the report writes or clears. Bytes 107 and 172 must keep it,
  // which bounds the field to offsets 108 through 171.
  std::memset(reply, 0xEE, sizeof reply);
  pack_node_report(reply, 1, 3);
  std::string report(reinterpret_cast<char *>(reply + 108));
  EXPECT_EQ(report, "0001 [0003] lumenode");
  EXPECT_EQ(Bytes(reply + 108 + report.size(), reply + 172), Bytes(64 - report.size(), 0));
  EXPECT_EQ(reply[107], 0xEE);
  EXPECT_EQ(reply[172], 0xEE);
  // The code is four lowercase hex digits. The count is padded to at least four digits and may
  // grow wider, as 12345 does.
  pack_node_report(reply, 0x000F, 12345);
  EXPECT_STREQ(reinterpret_cast<char *>(reply + 108), "000f [12345] lumenode");
}

TEST(ByteOrder, BigEndianRoundTrip) {
  uint8_t b[4];
  // Both helpers are high byte first. The 0xFF, 0, 0, 0x80 case checks that a high top byte reads
  // back unsigned.
  artnet_misc_int_to_bytes(0x01020304, b);
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(artnet_misc_nbytes_to_32(b), 0x01020304u);
  const uint8_t high[4] = {0xFF, 0, 0, 0x80};
  EXPECT_EQ(artnet_misc_nbytes_to_32(high), 0xFF000080u);
}

TEST(CHeader, IsCallableFromC) {
  beamtest::ErrorCapture errors;
  EXPECT_EQ(beam_c_caller(), 0 + 1 + 2 + ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_get_universe_addr : argument "
                           "1 (artnet_node) was null");
}

TEST(ErrorReport, PrefixedAndCutAt2047Bytes) {
  beamtest::ErrorCapture errors;
  artnet_error("%s", std::string(3000, 'x').c_str());
  artnet_error("line %d\n", 7);
  ASSERT_EQ(errors.messages.size(), 2u);
  EXPECT_EQ(errors.messages[0].size(), 2047u);
  // The 2047 bytes include the 14-byte "artnet error: " prefix, leaving 2033 'x'. A message is
  // passed through whole when it fits, including its newline.
  EXPECT_EQ(errors.messages[0], "artnet error: " + std::string(2047 - 14, 'x'));
  EXPECT_EQ(errors.messages[1], "artnet error: line 7\n");
  EXPECT_STREQ(artnet_strerror(), "");
}

TEST(PortStatusString, NamesEverySetBitInOrder) {
  // Each name is followed by a space, the last one too. Zero gives the empty string.
  EXPECT_STREQ(get_port_status_string(0), "");
  EXPECT_STREQ(get_port_status_string(0x84), "PORT_STATUS_SHORT PORT_STATUS_ERROR PORT_STATUS_ACT_MASK ");
  EXPECT_STREQ(get_port_status_string(0xFF), "PORT_STATUS_LPT_MODE PORT_STATUS_SHORT PORT_STATUS_ERROR "
                                             "PORT_STATUS_DISABLED_MASK "
                                             "PORT_STATUS_DMX_TEXT PORT_STATUS_DMX_SIP PORT_STATUS_DMX_TEST "
                                             "PORT_STATUS_ACT_MASK ");
}

} // namespace

namespace {

// An ArtDmx read for a handler: the Port-Address as sent, and only the
// channels that arrived.
TEST(DmxPacketReader, ReadsWhatArrived) {
  // The Port-Address is read low byte first from offsets 14 and 15 without masking, so a Net of
  // 0x81 gives 0x8103. The length comes high byte first from offsets 16 and 17. It is clamped both
  // to 512 and to the bytes that actually follow offset 18: 0x0200 over 10 data bytes reads as 10,
  // and 0x0258 reads as 512.
  const struct {
    const char *what;
    Bytes datagram;
    int result;
    uint16_t portAddress;
    int length;
  } cases[] = {
      {"whole", Expect(18 + 512, {{0, Header(0x5000)}, {14, {0x23, 0x01, 0x02, 0x00}}}), ARTNET_OK, 0x0123, 512},
      {"odd length", Expect(18 + 3, {{0, Header(0x5000)}, {14, {0x05, 0x00, 0x00, 0x03}}}), ARTNET_OK, 5, 3},
      {"Length beyond the datagram", Expect(18 + 10, {{0, Header(0x5000)}, {16, {0x02, 0x00}}}), ARTNET_OK, 0, 10},
      {"Length beyond 512", Expect(18 + 600, {{0, Header(0x5000)}, {16, {0x02, 0x58}}}), ARTNET_OK, 0, 512},
      {"Net with bit 7", Expect(18 + 2, {{0, Header(0x5000)}, {14, {0x03, 0x81, 0x00, 0x02}}}), ARTNET_OK, 0x8103, 2},
      {"shorter than the header", Expect(17, {{0, Header(0x5000)}}), ARTNET_ERR_ARG, 0, 0},
      {"not ArtDmx", Expect(239, {{0, Header(0x2100)}}), ARTNET_ERR_ARG, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    artnet_packet_s p{};
    p.length = int32_t(c.datagram.size());
    // Any value works here; it only has to come back unchanged in dmx.from.
    p.from = 0x0200630A;
    std::copy(c.datagram.begin(), c.datagram.end(), p.data);
    EXPECT_EQ(artnet_packet_opcode(&p), c.datagram[8] | c.datagram[9] << 8);
    artnet_dmx_packet_s dmx{};
    ASSERT_EQ(artnet_read_dmx_packet(&p, &dmx), c.result);
    // On failure the output record is not checked, only the return code.
    if (c.result != ARTNET_OK) continue;
    EXPECT_EQ(dmx.from, p.from);
    EXPECT_EQ(dmx.port_address, c.portAddress);
    EXPECT_EQ(dmx.length, c.length);
    // data points into the packet's own buffer at offset 18. It is valid only while the packet
    // lives.
    EXPECT_EQ(dmx.data, p.data + 18);
  }
  // Null arguments are refused rather than dereferenced.
  EXPECT_EQ(artnet_read_dmx_packet(nullptr, nullptr), ARTNET_ERR_ARG);
}

} // namespace
