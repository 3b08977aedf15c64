/* The 15-bit Art-Net Port-Address: Net in bits 8..14, sub-net in bits 4..7,
   universe in bits 0..3 (Net x 256 + sub-net x 16 + universe), and its
   NET:SUB:UNI text. The one place that knows the layout, for C and C++. */
#ifndef ARTNET_PORT_ADDRESS_H
#define ARTNET_PORT_ADDRESS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ARTNET_MAX_PORT_ADDRESS 32767
#define ARTNET_MAX_NET 127
#define ARTNET_MAX_SUBNET 15
#define ARTNET_MAX_UNIVERSE 15
/* "127:15:15" needs 10 bytes; room for three 8-bit parts keeps the
   compiler's bound on the formatting exact. */
#define ARTNET_PORT_ADDRESS_TEXT_SIZE 12

/* Each part is cut to its bits: a Net byte's top bit is no part of a Net. */
static inline uint16_t artnet_port_address(uint8_t net, uint8_t subnet, uint8_t universe) {
  return (uint16_t)(((net & ARTNET_MAX_NET) << 8) | ((subnet & ARTNET_MAX_SUBNET) << 4) |
                    (universe & ARTNET_MAX_UNIVERSE));
}

/* The SubUni byte of a port and of ArtDmx: sub-net in the high four bits,
   universe in the low four. */
static inline uint8_t artnet_sub_uni(uint8_t subnet, uint8_t universe) {
  return (uint8_t)(((subnet & ARTNET_MAX_SUBNET) << 4) | (universe & ARTNET_MAX_UNIVERSE));
}

/* The Port-Address of an output port of an ArtPollReply, from the reply's
   NetSwitch and SubSwitch (net_sub_switch: Net in the high byte) and the
   port's SwOut: only SwOut's low four bits count, so a node that repeats
   the sub-net there and one that does not give the same number. */
static inline uint16_t artnet_reply_port_address(uint16_t net_sub_switch, uint8_t sw_out) {
  return artnet_port_address((uint8_t)(net_sub_switch >> 8), (uint8_t)net_sub_switch, sw_out);
}

/* From a Net and a SubUni byte (sub-net and universe together), as ports
   and ArtDmx carry them. */
static inline uint16_t artnet_port_address_of_sub_uni(uint8_t net, uint8_t sub_uni) {
  return (uint16_t)(((net & ARTNET_MAX_NET) << 8) | sub_uni);
}

static inline uint8_t artnet_port_address_net(uint16_t port_address) {
  return (uint8_t)((port_address >> 8) & ARTNET_MAX_NET);
}
static inline uint8_t artnet_port_address_subnet(uint16_t port_address) {
  return (uint8_t)((port_address >> 4) & ARTNET_MAX_SUBNET);
}
static inline uint8_t artnet_port_address_universe(uint16_t port_address) {
  return (uint8_t)(port_address & ARTNET_MAX_UNIVERSE);
}

/* Values outside 0..32767 take the nearest end of the range: a wrap would
   put a port silently on another universe. */
static inline uint16_t artnet_port_address_clamp(int32_t value) {
  if (value < 0) return 0;
  if (value > ARTNET_MAX_PORT_ADDRESS) return ARTNET_MAX_PORT_ADDRESS;
  return (uint16_t)value;
}

/* Decimal digits only (no sign, blank or base prefix) of text[0..length),
   at most high; 0 for anything else. */
static inline int artnet_port_address_digits(const char *text, size_t length, uint32_t high, uint32_t *out) {
  uint32_t value = 0;
  size_t i;
  if (length == 0) return 0;
  for (i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (uint32_t)(text[i] - '0');
    if (value > high) return 0; /* also before it could overflow */
  }
  *out = value;
  return 1;
}

/* A Port-Address given as one number 0..32767 or as NET:SUB:UNI (0..127,
   0..15, 0..15; "1:2:12" is 300), in text[0..length): 1 and *out set, or 0
   with *out left alone. */
static inline int artnet_port_address_parse(const char *text, size_t length, uint16_t *out) {
  const char *first = (const char *)memchr(text, ':', length);
  const char *second;
  const char *end = text + length;
  uint32_t net, subnet, universe;
  if (!first) {
    if (!artnet_port_address_digits(text, length, ARTNET_MAX_PORT_ADDRESS, &universe)) return 0;
    *out = (uint16_t)universe;
    return 1;
  }
  second = (const char *)memchr(first + 1, ':', (size_t)(end - first - 1));
  if (!second || memchr(second + 1, ':', (size_t)(end - second - 1))) return 0;
  if (!artnet_port_address_digits(text, (size_t)(first - text), ARTNET_MAX_NET, &net) ||
      !artnet_port_address_digits(first + 1, (size_t)(second - first - 1), ARTNET_MAX_SUBNET, &subnet) ||
      !artnet_port_address_digits(second + 1, (size_t)(end - second - 1), ARTNET_MAX_UNIVERSE, &universe))
    return 0;
  *out = artnet_port_address((uint8_t)net, (uint8_t)subnet, (uint8_t)universe);
  return 1;
}

/* NET:SUB:UNI, such as "1:2:12" for 300. */
static inline void artnet_port_address_text(uint16_t port_address, char text[ARTNET_PORT_ADDRESS_TEXT_SIZE]) {
  snprintf(text, ARTNET_PORT_ADDRESS_TEXT_SIZE, "%u:%u:%u", (unsigned)artnet_port_address_net(port_address),
           (unsigned)artnet_port_address_subnet(port_address), (unsigned)artnet_port_address_universe(port_address));
}

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
#include <vector>

/* "3,4,300": Port-Addresses in decimal, separated by commas, as a node's
   universes are listed to people; "-" for none. */
inline std::string artnet_port_address_list_text(const std::vector<uint16_t> &port_addresses) {
  std::string text;
  for (uint16_t port_address : port_addresses) {
    if (!text.empty()) text += ',';
    text += std::to_string(port_address);
  }
  return text.empty() ? "-" : text;
}
#endif

#endif
