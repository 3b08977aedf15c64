// The interface-configuration list (SIOCGIFCONF) as bytes: each record is a
// 16-byte interface name and a socket address. Records are copied out before
// they are read, since a BSD list packs them at their own lengths and leaves
// the next one unaligned; the POSIX network layer asks the kernel for the list
// and for each interface's flags.
#include "artnet/private.h"

#include <cstring>

namespace {

constexpr size_t NAME_BYTES = 16;     // IFNAMSIZ on every system here
constexpr size_t SOCKADDR_BYTES = 16; // sizeof(struct sockaddr)
constexpr size_t IPV4_OFFSET = 4;     // of sin_addr within a sockaddr_in
constexpr uint16_t FAMILY_INET = 2;   // AF_INET on every system here

// The length of the record at the front of what is left; 0 when the bytes
// left cannot hold one.
size_t record_length(const uint8_t *rec, size_t left, const ifconf_layout_s &layout) {
  size_t length = layout.fixed_size;
  if (layout.bsd) {
    if (left < NAME_BYTES + 1) return 0;
    // The address is as long as it says, but never shorter than a sockaddr.
    const size_t sa_len = rec[NAME_BYTES];
    length = NAME_BYTES + (sa_len > SOCKADDR_BYTES ? sa_len : SOCKADDR_BYTES);
  }
  return length <= left ? length : 0;
}

} // namespace

extern "C" {

int ifconf_walk(const uint8_t *buf, size_t length, ifconf_layout_s layout, ifconf_entry_fn fn, void *user) {
  size_t at = 0;
  while (at < length) {
    const size_t size = record_length(buf + at, length - at, layout);
    if (size == 0) break; // a truncated last record
    uint8_t rec[NAME_BYTES + 255];
    std::memcpy(rec, buf + at, size < sizeof rec ? size : sizeof rec);
    at += size;

    uint16_t family;
    if (layout.bsd) {
      family = rec[NAME_BYTES + 1];
    } else {
      std::memcpy(&family, rec + NAME_BYTES, sizeof family); // host order
    }
    if (family != FAMILY_INET || size < NAME_BYTES + IPV4_OFFSET + 4) continue;

    char name[NAME_BYTES + 1] = {};
    std::memcpy(name, rec, NAME_BYTES);
    uint32_t ip;
    std::memcpy(&ip, rec + NAME_BYTES + IPV4_OFFSET, sizeof ip);
    int ret = fn(name, ip, user);
    if (ret) return ret;
  }
  return ARTNET_OK;
}

} // extern "C"
