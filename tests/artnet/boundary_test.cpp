// What the node-sharing layer reaches of the engine (artnet/for_nodes.h), on
// a node record that needs no socket.
#include "artnet/for_nodes.h"
#include "artnet/packets.h"
#include "artnet/private.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A zeroed node record with only a node list attached, enough for these lookups without a socket;
// the list is released before the record is freed.
struct BareNode {
  artnet_node_s *n = static_cast<artnet_node_s *>(std::calloc(1, sizeof(artnet_node_s)));
  BareNode() { n->node_list = new_node_list(inet_addr("10.99.0.255")); }
  ~BareNode() {
    release_node_list(n->node_list);
    std::free(n);
  }
};

// For indexes in range, the call returns the address of that direction's status field inside the
// node record, not a copy.
TEST(NodesBoundary, PortStatusIsThePortOfThatDirection) {
  BareNode t;
  for (int i = 0; i < ARTNET_MAX_PORTS; ++i) {
    EXPECT_EQ(artnet_port_status(t.n, i, ARTNET_DIR_INPUT), &t.n->in[i].port.status);
    EXPECT_EQ(artnet_port_status(t.n, i, ARTNET_DIR_OUTPUT), &t.n->out[i].port.status);
  }
  // An index below zero or at ARTNET_MAX_PORTS, or a null node, gives null instead of a pointer
  // past the arrays.
  EXPECT_EQ(artnet_port_status(t.n, -1, ARTNET_DIR_INPUT), nullptr);
  EXPECT_EQ(artnet_port_status(t.n, ARTNET_MAX_PORTS, ARTNET_DIR_OUTPUT), nullptr);
  EXPECT_EQ(artnet_port_status(nullptr, 0, ARTNET_DIR_OUTPUT), nullptr);
}

TEST(NodesBoundary, AddressAndNamedLookup) {
  BareNode t;
  t.n->ip_addr = inet_addr("10.99.0.1");
  EXPECT_EQ(artnet_ip_addr(t.n), inet_addr("10.99.0.1"));
  EXPECT_EQ(artnet_ip_addr(nullptr), 0u);

  artnet_packet_s reply;
  std::memset(&reply, 0, sizeof reply);
  pack_header(reply.data, ARTNET_REPLY);
  reply.from = inet_addr("10.99.0.2");
  // Ten bytes with no terminator; the memset above leaves the next byte zero, so the stored name
  // ends there.
  std::memcpy(reply.data + REPLY_LONG_NAME, "Stage Rack", 10);
  reply.length = ARTNET_REPLY_LENGTH;
  ASSERT_EQ(artnet_nl_update(t.n->node_list, &reply), ARTNET_OK);

  artnet_node_entry found = artnet_find_node_by_name(t.n, "Stage Rack", 10);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &find_entry_from_ip(t.n->node_list, reply.from)->pub);
  EXPECT_EQ(artnet_find_node_by_name(t.n, "Stage", 5), nullptr);
  EXPECT_EQ(artnet_find_node_by_name(t.n, nullptr, 0), nullptr);
  EXPECT_EQ(artnet_find_node_by_name(nullptr, "Stage Rack", 10), nullptr);
}

TEST(NodesBoundary, DmxSourceIsTheOneSourceOfAnOutputPort) {
  BareNode t;
  const uint32_t x = inet_addr("10.99.0.2"), y = inet_addr("10.99.0.3");
  // Each case fills the two source slots of output port 2; a source is reported only when exactly
  // one slot holds an address.
  const struct { uint32_t a, b, source; } cases[] = {{0, 0, 0}, {x, 0, x}, {0, y, y}, {x, y, 0}};
  for (const auto &c : cases) {
    t.n->out[2].ipA = c.a;
    t.n->out[2].ipB = c.b;
    EXPECT_EQ(artnet_dmx_source(t.n, 2), c.source) << c.a << " " << c.b;
  }
  // Port index 4 and a null node both give 0, the same value as having no source.
  EXPECT_EQ(artnet_dmx_source(t.n, 4), 0u);
  EXPECT_EQ(artnet_dmx_source(nullptr, 0), 0u);
}

TEST(NodesBoundary, MillisecondsOfLongWaitsStayInRange) {
  // Microseconds round up to whole milliseconds (1 gives 1, 1000 gives 1, 1001 gives 2); negatives
  // give 0 and results past INT_MAX clamp to it.
  const std::pair<int64_t, int> cases[] = {
      {0, 0}, {-1, 0}, {1, 1}, {1000, 1}, {1001, 2}, {int64_t(INT_MAX) * 1000, INT_MAX}, {INT64_MAX, INT_MAX},
  };
  for (auto [micro, milli] : cases) EXPECT_EQ(artnet_wait_milliseconds(micro), milli) << micro;
}

} // namespace
