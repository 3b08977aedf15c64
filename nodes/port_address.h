// The universe input of both actors: a 15-bit Art-Net Port-Address, under
// the names the actors use; the layout is artnet/port_address.h's.
#pragma once

#include "artnet/port_address.h"

#include <cstdint>

constexpr int32_t kMaxPortAddress = ARTNET_MAX_PORT_ADDRESS;

inline uint16_t PortAddressFromInput(int32_t inValue) { return artnet_port_address_clamp(inValue); }

inline int32_t NetOf(uint16_t inPortAddress) { return artnet_port_address_net(inPortAddress); }
inline int32_t SubNetOf(uint16_t inPortAddress) { return artnet_port_address_subnet(inPortAddress); }
inline int32_t UniverseOf(uint16_t inPortAddress) { return artnet_port_address_universe(inPortAddress); }
