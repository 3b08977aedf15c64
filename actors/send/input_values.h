// Turning the sender's input texts and numbers into what it sends: hex
// digits, dotted-quad addresses, the destination and the update period. Pure
// functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/corvala.h"

namespace input_values_detail {
// -1 for every byte that is not a hexadecimal digit.
constexpr std::array<int8_t, 256> MakeNybbleTable() {
  std::array<int8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[std::size_t(i)] = -1;
  for (int i = 0; i < 10; ++i) t[std::size_t('0' + i)] = int8_t(i);
  for (int i = 0; i < 6; ++i) {
    t[std::size_t('a' + i)] = int8_t(10 + i);
    t[std::size_t('A' + i)] = int8_t(10 + i);
  }
  return t;
}
inline constexpr std::array<int8_t, 256> kNybbles = MakeNybbleTable();
} // namespace input_values_detail

// '0'-'9', 'a'-'f', 'A'-'F' give 0..15 in outNybble and true; anything else
// gives false and leaves outNybble alone. Inline: it runs twice per channel
// on the way to the network.
inline bool HexCharToNybble(char c, uint8_t *outNybble) {
  int8_t v = input_values_detail::kNybbles[uint8_t(c)];
  if (v < 0) return false;
  *outNybble = uint8_t(v);
  return true;
}

// Decodes up to inPairs pairs of hex digits from inText into outBytes, one
// byte per pair, and stops at the first pair that is not two hex digits.
// Returns the number of bytes written. Allocates nothing: this runs for every
// raw_dmx value, on the way to the network.
size_t DecodeHexPairs(const char *inText, size_t inPairs, uint8_t *outBytes);

// Length of a dotted-quad address at the start of inString, 0 when there is
// none. outMoreData says whether anything follows what was read. Lenient, as
// the menu lines need: a run of dots counts as one separator and a dot right
// after the fourth group is read along.
uint32_t IsValidNumericIPAddress(const char *inString, bool *outMoreData);

// node_name's value for every discovered node that lists the universe: no
// address, and no long name, since the menu offers it in place of one.
inline constexpr char kSubscribersValue[] = "*";
bool IsSubscribersValue(const char *inNodeName);

// True when the whole text is exactly four dot-separated groups of one to
// three digits, each at most 255; the address bytes in order go to outAddress.
bool ParseDottedQuad(const char *inText, uint8_t outAddress[4]);

// Where frames go, as node_name says. A zero record is the broadcast, as a
// blank node_name is.
struct CDestination {
  enum Kind : uint8_t { kBroadcast = 0, kAddress, kNamedNode, kSubscribers };
  Kind mKind;
  uint8_t mAddress[4]; // kAddress: the address bytes in order
};

// Blank or null: the broadcast of the interface; kSubscribersValue: every
// discovered node that lists the universe; a whole dotted quad (as
// ParseDottedQuad takes it): one unicast to that address, discovered or not;
// any other text: the discovered node of that long name.
CDestination ClassifyDestination(const char *inNodeName);

// Milliseconds between two sends for an update frequency in hertz: 0 (no
// limit) for 0, negative, NaN or infinite values; 1000 / f truncated
// otherwise, the largest period when that does not fit in 32 bits.
uint32_t UpdatePeriodMs(float inFrequency);

// A bool input: on for any non-zero bool or int, and for a non-zero float.
bool SwitchIsOn(const Value *inValue);
