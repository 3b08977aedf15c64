// Host parameters whose AssertionFailed records every report, and wire
// packets as a peer sends them.
#pragma once

#include "artnet/packets.h"
#include "artnet/private.h"
#include "host/corvala.h"
#include "nodes/artnet_manager.h"
#include "support/engine.h"
#include "support/netns.h"
#include "support/open_sockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace beamtest {

// Equality ignores the line number; AssertionFailed receives it but it is not stored.
struct Report {
  std::string expression;
  std::string module;
  bool operator==(const Report &o) const { return expression == o.expression && module == o.module; }
};

// A function-local static shared by all tests, because the captureless callback cannot reach the
// fixture; each NodesTest clears it in its constructor.
inline std::vector<Report> &Reports() {
  static std::vector<Report> reports;
  return reports;
}

// Lets gtest print Report vectors when an EXPECT_EQ fails.
inline std::ostream &operator<<(std::ostream &os, const Report &r) {
  return os << "{" << r.expression << " | " << r.module << "}";
}

// Wire packets as a peer sends them.
// universe: the 15-bit Port-Address (Net in the high byte).
inline std::vector<uint8_t> ArtDmx(uint16_t universe, std::vector<uint8_t> channels, int claimed = -1) {
  // A value of `claimed` of 0 or more overwrites the length field (bytes 16 and 17, high byte
  // first), while the body keeps its real size; the default of -1 keeps what pack_dmx wrote.
  std::vector<uint8_t> d(ARTNET_MAX_PACKET);
  int length = pack_dmx(d.data(), 0, 0, universe, channels.data(), uint16_t(channels.size()));
  if (claimed >= 0) {
    d[16] = uint8_t(claimed >> 8);
    d[17] = uint8_t(claimed);
  }
  // The buffer is cut to the size pack_dmx returned.
  d.resize(size_t(length));
  return d;
}

inline std::vector<uint8_t> ArtPollReply(const std::string &ip, const std::string &longName, uint16_t universe) {
  std::vector<uint8_t> d(239);
  artnet_node_s fake{};
  fake.ip_addr = Ip(ip);
  fake.node_type = ARTNET_TYPE_NODE;
  // The universe is split into fields; for example 0x123 gives net 1 and subnet 2, and port.addr
  // keeps the low byte 0x23.
  fake.net = uint8_t(universe >> 8);
  fake.subnet = uint8_t((universe >> 4) & 0x0F);
  fake.port_types[0] = ARTNET_PORT_ENABLE_OUTPUT; // as a receiving node announces its port
  fake.out[0].port.enabled = 1;
  fake.out[0].port.addr = uint8_t(universe);
  fake.out[0].port.status = 0x80;
  pack_reply_template(d.data(), &fake);
  // The long name is zero-padded to 64 bytes; a name of 64 bytes or more is cut to 64 and has no
  // terminator.
  std::memset(d.data() + REPLY_LONG_NAME, 0, 64);
  std::memcpy(d.data() + REPLY_LONG_NAME, longName.data(), std::min<size_t>(longName.size(), 64));
  return d;
}

class NodesTest : public testing::Test {
protected:
  NodesTest() {
    Reports().clear();
    // A lambda that captures nothing converts to the plain function pointer the callback table
    // holds.
    mCallbacks.AssertionFailed = [](const char *expression, const char *module, int32_t) {
      Reports().push_back({expression, module});
    };
    mParams.mCallbacks = &mCallbacks;
  }

  // Builds the expected reports, in the order given, all for the module "ArtNet Manager".
  static std::vector<Report> Expect(std::initializer_list<const char *> expressions) {
    std::vector<Report> out;
    for (const char *e : expressions) out.push_back({e, "ArtNet Manager"});
    return out;
  }

  CorvalaCallbacks mCallbacks{};
  CorvalaParameters mParams{};
  ErrorCapture mErrors;
};

} // namespace beamtest
