// The universe input of both actors: a 15-bit Art-Net Port-Address, Net in
// bits 8..14, sub-net in bits 4..7, universe in bits 0..3.
#pragma once

#include <cstdint>

constexpr int32_t kMaxPortAddress = 32767;

// Values outside 0..32767 take the nearest end of the range: a wrap would
// put the actor silently on another universe.
inline uint16_t PortAddressFromInput(int32_t inValue) {
  if (inValue < 0) return 0;
  if (inValue > kMaxPortAddress) return uint16_t(kMaxPortAddress);
  return uint16_t(inValue);
}

inline int32_t NetOf(uint16_t inPortAddress) { return (inPortAddress >> 8) & 0x7F; }
inline int32_t SubNetOf(uint16_t inPortAddress) { return (inPortAddress >> 4) & 0x0F; }
inline int32_t UniverseOf(uint16_t inPortAddress) { return inPortAddress & 0x0F; }
