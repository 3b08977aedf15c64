// Hex digits, dotted-quad addresses, destinations and update periods, as pure
// functions.
#include "actors/send/input_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Each of the 22 digits must be accepted with its value, upper and lower case letters alike giving
// 10 to 15. Then every other char from -128 to 127 must be refused without touching the output.
TEST(InputValues, HexCharToNybble) {
  const std::string digits = "0123456789abcdefABCDEF";
  const uint8_t values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i) {
    // 99 is no nybble, so a missing write shows as a mismatch.
    uint8_t n = 99;
    EXPECT_TRUE(HexCharToNybble(digits[i], &n)) << digits[i];
    EXPECT_EQ(n, values[i]) << digits[i];
  }
  for (int c = -128; c < 128; ++c) {
    // NUL is never skipped, so it is always among the refused characters.
    if (digits.find(char(c)) != std::string::npos && c != 0) continue;
    uint8_t n = 99;
    EXPECT_FALSE(HexCharToNybble(char(c), &n)) << c;
    EXPECT_EQ(n, 99) << "left alone for " << c;
  }
}

// Stops at the first bad pair, keeps what came before it, writes nothing past it.
TEST(InputValues, DecodeHexPairs) {
  // pairs is how many pairs the call is asked to read; decoded is the count it must return.
  struct Case {
    const char *text;
    size_t pairs;
    size_t decoded;
    std::vector<uint8_t> bytes; // the first decoded bytes
  };
  // In "10G0FF" and "100gFF" the second pair has one bad digit, so only 0x10 comes back. In "0102"
  // with one pair asked for, 0x02 is never read.
  const Case cases[] = {
      {"1080FF", 3, 3, {0x10, 0x80, 0xFF}},
      {"aBcD", 2, 2, {0xAB, 0xCD}},
      {"10G0FF", 3, 1, {0x10}},
      {"100gFF", 3, 1, {0x10}},
      {"10 0FF", 3, 1, {0x10}},
      {"zz", 1, 0, {}},
      {"0102", 1, 1, {0x01}}, // only the pairs asked for
      {"", 0, 0, {}},
  };
  for (const Case &c : cases) {
    uint8_t out[8];
    // 0xEE marks untouched bytes; out[decoded] must keep it, so even the empty cases prove nothing
    // was written.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(DecodeHexPairs(c.text, c.pairs, out), c.decoded) << c.text;
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(out[i], c.bytes[i]) << c.text << " byte " << i;
    EXPECT_EQ(out[c.decoded], 0xEE) << c.text << ": written past the last good pair";
  }
}

// Every byte value at every place of a run of pairs, checked against the
// single-digit rule: the count stops at the pair holding the first bad digit.
TEST(InputValues, DecodeHexPairsAgreesWithTheDigitRule) {
  // Every one of the 32 characters is a valid digit, so any count short of 16 comes from the
  // replaced byte. Example: a 'x' at place 5 spoils pair 2 (characters 4 and 5), so the expected
  // count is 2.
  const std::string base = "0123456789abcdefABCDEF0011223344"; // 16 pairs
  for (size_t place = 0; place < base.size(); ++place) {
    for (int c = 1; c < 256; ++c) {
      std::string text = base;
      text[place] = char(c);
      uint8_t expected[16];
      size_t good = 0;
      for (; good < 16; ++good) {
        uint8_t high = 0, low = 0;
        if (!HexCharToNybble(text[2 * good], &high) || !HexCharToNybble(text[2 * good + 1], &low)) break;
        expected[good] = uint8_t(high << 4 | low);
      }
      // One byte past 16, so out[good] stays in bounds when all 16 pairs are good.
      uint8_t out[17];
      std::memset(out, 0xEE, sizeof out);
      ASSERT_EQ(DecodeHexPairs(text.c_str(), 16, out), good) << "byte " << c << " at " << place;
      // With good at 0, memcmp compares nothing and only the marker check counts.
      ASSERT_EQ(std::memcmp(out, expected, good), 0) << "byte " << c << " at " << place;
      ASSERT_EQ(out[good], 0xEE) << "byte " << c << " at " << place;
    }
  }
}

TEST(InputValues, IsValidNumericIPAddress) {
  struct Case {
    const char *text;
    uint32_t length;
    bool more;
  } cases[] = {
      {"10.0.0.1", 8, false},         {"10.0.0.1 and more", 8, true}, {"10.0.0.1.", 9, false},  {"10.0.0.1.5", 9, true},
      {"255.255.255.255", 15, false}, {"256.0.0.1", 0, false},        {"10.0.0.256", 0, false}, {"10.0.0", 0, false},
      {"10.0.0.", 0, false},          {"1234.5.6.7", 0, false},       {"1..2.3.4", 8, false},   {".1.2.3.4", 8, false},
      {"1.2.3.2557", 9, true},        {"a1.2.3.4", 0, false},         {"....", 0, false},       {"", 0, false},
      {"Rack (uni: 0)", 0, false},
  };
  for (const Case &c : cases) {
    // Seeded with the opposite of the expected flag, so every case, failures included, must write
    // it.
    bool more = !c.more;
    EXPECT_EQ(IsValidNumericIPAddress(c.text, &more), c.length) << c.text;
    EXPECT_EQ(more, c.more) << c.text;
  }
  // A null text and a null flag pointer are both taken, giving 0.
  EXPECT_EQ(IsValidNumericIPAddress(nullptr, nullptr), 0u);
  // Without a flag pointer the length is still returned.
  EXPECT_EQ(IsValidNumericIPAddress("1.2.3.4 x", nullptr), 7u);
}

TEST(InputValues, ParseDottedQuadTakesOnlyAWholeAddress) {
  uint8_t a[4] = {9, 9, 9, 9};
  // A whole address fills all four bytes; leading zeros are read as decimal, so "010" gives 10.
  ASSERT_TRUE(ParseDottedQuad("10.99.0.255", a));
  EXPECT_EQ((std::vector<uint8_t>(a, a + 4)), (std::vector<uint8_t>{10, 99, 0, 255}));
  ASSERT_TRUE(ParseDottedQuad("010.0.0.1", a));
  EXPECT_EQ(a[0], 10);
  for (const char *bad : {"", "10.0.0", "10.0.0.1.", "10.0.0.1 ", " 10.0.0.1", "10..0.0.1", "10.0.0.256", "1000.0.0.1",
                          "10.0.0.a", "Rack", "10.0.0.1x"}) {
    // A refused text must leave the output as it was; only the first byte is checked.
    uint8_t b[4] = {7, 7, 7, 7};
    EXPECT_FALSE(ParseDottedQuad(bad, b)) << bad;
    EXPECT_EQ(b[0], 7) << bad;
  }
  EXPECT_FALSE(ParseDottedQuad(nullptr, a));
}

// A text that only looks like an address is a long name: a node may be
// called "10.0.0.1 " or "Rack 10.0.0.1".
TEST(InputValues, ClassifyDestination) {
  using D = CDestination;
  struct Case {
    const char *nodeName;
    D::Kind kind;
    std::vector<uint8_t> address;
  } cases[] = {
      {nullptr, D::kBroadcast, {0, 0, 0, 0}},      {"", D::kBroadcast, {0, 0, 0, 0}},
      {"10.99.0.2", D::kAddress, {10, 99, 0, 2}},  {"255.255.255.255", D::kAddress, {255, 255, 255, 255}},
      {"0.0.0.0", D::kAddress, {0, 0, 0, 0}},      {"Stage Rack", D::kNamedNode, {0, 0, 0, 0}},
      {"10.99.0.2 ", D::kNamedNode, {0, 0, 0, 0}}, {"10.99.0.256", D::kNamedNode, {0, 0, 0, 0}},
      {"10.99.0", D::kNamedNode, {0, 0, 0, 0}},    {" ", D::kNamedNode, {0, 0, 0, 0}},
      {"*", D::kSubscribers, {0, 0, 0, 0}},        {"**", D::kNamedNode, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    // A null char pointer cannot be streamed into a failure message.
    const char *shown = c.nodeName != nullptr ? c.nodeName : "(null)";
    const D d = ClassifyDestination(c.nodeName);
    EXPECT_EQ(d.mKind, c.kind) << shown;
    EXPECT_EQ(std::vector<uint8_t>(d.mAddress, d.mAddress + 4), c.address) << shown;
  }
  // The zero record an instance starts with agrees with its blank node_name.
  EXPECT_EQ(D{}.mKind, ClassifyDestination("").mKind);
}

TEST(InputValues, UpdatePeriod) {
  constexpr uint32_t kLargest = std::numeric_limits<uint32_t>::max();
  struct Case {
    float f;
    uint32_t period;
  } cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {60.0f, 16},
      {999.0f, 1},
      {1000.0f, 1},
      {2000.0f, 0},
      {0.5f, 2000},
      {-1.0f, 0},
      {-std::numeric_limits<float>::max(), 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 0},
      {-std::numeric_limits<float>::infinity(), 0},
      {0.25f, 4000},
      {0.000244140625f, 4096000},
      {2.3283064e-7f, kLargest},
      {1e-30f, kLargest},
      {std::numeric_limits<float>::denorm_min(), kLargest},
  };
  // Rates per second become whole milliseconds, rounded down: 60 gives 16 and 2000 gives 0. Zero,
  // negative and non-finite rates give 0. Tiny rates stop at the largest uint32, since 1e-30 would
  // need far more.
  for (const Case &c : cases) EXPECT_EQ(UpdatePeriodMs(c.f), c.period) << c.f;
}

} // namespace
