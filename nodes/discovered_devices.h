// The devices of an engine node's discovered-node list as the sender's menu
// lists them: the pages of one device (the same address and long name)
// merged into one, with the universes of the output ports it says it has.
#pragma once

#include "artnet/artnet.h"

#include <cstdint>
#include <string>
#include <vector>

struct CDiscoveredDevice {
  std::string mName;                // long name, at most 64 characters
  uint8_t mAddress[4];              // the IP field of its replies, network order
  std::vector<uint16_t> mUniverses; // Port-Addresses of its output ports, page
                                    // by page (BindIndex order)
};

// In the order the devices first answered. A port counts when it is one of
// the page's NumPorts and its Port Type has the output bit.
std::vector<CDiscoveredDevice> ListDiscoveredDevices(artnet_node_list inList);
