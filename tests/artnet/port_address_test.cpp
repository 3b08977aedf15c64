// The Port-Address helper: its parts, the clamp of an input, and the
// NET:SUB:UNI text, from C++ and from C.
#include "artnet/port_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" int beam_c_port_address(const char *text, char out[ARTNET_PORT_ADDRESS_TEXT_SIZE]);

namespace {

TEST(PortAddress, SplitsAndJoinsNetSubnetUniverse) {
  const struct {
    uint16_t portAddress;
    uint8_t net, subnet, universe;
  } cases[] = {
      {0, 0, 0, 0}, {0x23, 0, 2, 3}, {255, 0, 15, 15}, {256, 1, 0, 0}, {300, 1, 2, 12}, {32767, 127, 15, 15},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.portAddress);
    EXPECT_EQ(artnet_port_address(c.net, c.subnet, c.universe), c.portAddress);
    EXPECT_EQ(artnet_port_address_net(c.portAddress), c.net);
    EXPECT_EQ(artnet_port_address_subnet(c.portAddress), c.subnet);
    EXPECT_EQ(artnet_port_address_universe(c.portAddress), c.universe);
    EXPECT_EQ(artnet_port_address_of_sub_uni(c.net, uint8_t(c.portAddress)), c.portAddress);
  }
}

TEST(PortAddress, KeepsEachPartToItsBits) {
  // A Net byte's top bit, a subnet or universe past 15: cut, never carried
  // into the next part.
  EXPECT_EQ(artnet_port_address(0x81, 0x12, 0x1C), 300);
  EXPECT_EQ(artnet_port_address_of_sub_uni(0xFF, 0x2C), 0x7F2C);
  // SwOut with the subnet repeated in its high nibble gives the same number.
  EXPECT_EQ(artnet_port_address(1, 2, 0x2C), artnet_port_address(1, 2, 0x0C));
  EXPECT_EQ(artnet_port_address_net(0xFFFF), 127);
}

TEST(PortAddress, SubUniAndTheOutputPortOfAReply) {
  const struct {
    uint8_t subnet, universe, subUni;
  } subUnis[] = {{0, 0, 0x00}, {2, 3, 0x23}, {15, 15, 0xFF}, {0x12, 0x1C, 0x2C}};
  for (const auto &c : subUnis) EXPECT_EQ(artnet_sub_uni(c.subnet, c.universe), c.subUni) << int(c.subUni);
  // NetSwitch in the high byte, SubSwitch in the low, then one port's SwOut:
  // a node that puts only the universe in SwOut, as Art-Net has it, and one
  // that repeats the sub-net there are on the same universe.
  const struct {
    uint16_t netSubSwitch;
    uint8_t swOut;
    uint16_t portAddress;
  } replies[] = {
      {0x0002, 0x03, 35},  {0x0002, 0x23, 35}, {0x0102, 0x0C, 300},   {0x0102, 0x2C, 300},
      {0x8102, 0x0C, 300}, {0x0012, 0x03, 35}, {0x7F0F, 0x0F, 32767}, {0x0000, 0x00, 0},
  };
  for (const auto &c : replies)
    EXPECT_EQ(artnet_reply_port_address(c.netSubSwitch, c.swOut), c.portAddress)
        << c.netSubSwitch << " / " << int(c.swOut);
}

TEST(PortAddress, InputsOutsideTheRangeTakeItsNearestEnd) {
  const std::pair<int32_t, uint16_t> cases[] = {
      {0, 0},  {300, 300},     {32767, 32767},     {32768, 32767}, {65536 + 5, 32767},
      {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 32767},
  };
  for (auto [input, portAddress] : cases) EXPECT_EQ(artnet_port_address_clamp(input), portAddress) << input;
}

TEST(PortAddress, ReadsOnlyTheGivenLength) {
  const char text[] = "1:2:12:99";
  uint16_t out = 0;
  EXPECT_TRUE(artnet_port_address_parse(text, 6, &out));
  EXPECT_EQ(out, 300);
  EXPECT_FALSE(artnet_port_address_parse(text, sizeof text - 1, &out));
  const char withZero[] = {'3', '\0', '5'};
  EXPECT_FALSE(artnet_port_address_parse(withZero, sizeof withZero, &out));
  EXPECT_EQ(out, 300) << "left alone";
}

TEST(PortAddress, TextRoundTripsFromC) {
  const struct {
    const char *text;
    int portAddress;
    const char *printed;
  } cases[] = {
      {"300", 300, "1:2:12"},      {"1:2:12", 300, "1:2:12"}, {"0", 0, "0:0:0"}, {"127:15:15", 32767, "127:15:15"},
      {"007:0:1", 0x701, "7:0:1"}, {"32768", -1, ""},         {"1:2", -1, ""},   {"", -1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    char printed[ARTNET_PORT_ADDRESS_TEXT_SIZE] = {};
    EXPECT_EQ(beam_c_port_address(c.text, printed), c.portAddress);
    EXPECT_STREQ(printed, c.printed);
  }
}

} // namespace
