/*
 * Turns the engine's discovered-node list into one entry per device, in the order the devices
 * first appear. A device is one IP address with one long name. Each list entry adds the
 * Port-Addresses of its enabled output ports, tagged with the entry's BindIndex. Each device's
 * addresses are then sorted by page and copied out.
 */
#include "nodes/discovered_devices.h"

#include "artnet/port_address.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

struct CPages {
  CDiscoveredDevice mDevice;
  std::vector<std::pair<uint8_t, uint16_t>> mPortAddresses; // page, Port-Address
};

} // namespace

std::vector<CDiscoveredDevice> ListDiscoveredDevices(artnet_node_list inList) {
  std::vector<CPages> found;
  for (artnet_node_entry e = artnet_nl_first(inList); e != nullptr; e = artnet_nl_next(inList)) {
    // A long name may fill its 64 bytes without a terminator.
    const char *name = reinterpret_cast<const char *>(e->long_name);
    const std::string longName(name, strnlen(name, sizeof e->long_name));
    // A linear search. For example, two replies from the same IP with the same name, at BindIndex
    // 2 and then 1, become one device.
    auto it = std::find_if(found.begin(), found.end(), [&](const CPages &p) {
      return std::memcmp(p.mDevice.mAddress, e->ip, 4) == 0 && p.mDevice.mName == longName;
    });
    if (it == found.end()) {
      it = found.insert(found.end(), CPages{});
      it->mDevice.mName = longName;
      std::memcpy(it->mDevice.mAddress, e->ip, 4);
    }
    // Keeps the port loop inside the reply's port arrays. A count of 0 or less adds no universes.
    const int ports = std::clamp<int>(e->num_ports, 0, ARTNET_MAX_PORTS);
    for (int i = 0; i < ports; ++i)
      if (e->port_types[i] & ARTNET_PORT_ENABLE_OUTPUT)
        it->mPortAddresses.emplace_back(e->bind_index, artnet_reply_port_address(e->subswitch, e->sw_out[i]));
  }
  std::vector<CDiscoveredDevice> devices;
  devices.reserve(found.size());
  for (CPages &p : found) {
    // The sort is stable, so ports keep their reply order within a page. For example,
    // (2,A),(1,B),(1,C) gives B, C, A.
    std::stable_sort(p.mPortAddresses.begin(), p.mPortAddresses.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[page, universe] : p.mPortAddresses) p.mDevice.mUniverses.push_back(universe);
    devices.push_back(std::move(p.mDevice));
  }
  return devices;
}
