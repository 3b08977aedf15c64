// Two nodes joined into one ring on one socket: every datagram is handled by
// each running node, whichever node is read, and handlers cannot pull a node
// of the ring from under the read that called them.
#include "rx_fixture.h"

#include <poll.h>

#include <chrono>
#include <functional>

namespace rxtest {
namespace {

class Ring : public RxTest {
protected:
  // The fixture's node (subnet 0, output universe 0x03) opens the socket;
  // the second node (subnet 1, 0x13) joins it.
  void SetUp() override {
    StartNode(ARTNET_TYPE_NODE, {0x03});
    second = artnet_new(beamtest::Ns().addr.c_str(), 0);
    ASSERT_NE(second, nullptr);
    artnet_set_node_type(second, ARTNET_TYPE_NODE);
    ASSERT_EQ(artnet_set_subnet_addr(second, 1), ARTNET_OK);
    ASSERT_EQ(artnet_set_port_addr(second, 0, ARTNET_DIR_OUTPUT, 0x03), ARTNET_OK);
    artnet_set_handler(second, ARTNET_ON_RECEIVE, &OnSecond, this);
    artnet_set_dmx_handler(second, &OnSecondDmx, this);
    ASSERT_EQ(artnet_join(node, second), ARTNET_OK);
    ASSERT_EQ(artnet_start(second), ARTNET_OK);
    peer->Drain(100);
  }
  void TearDown() override {
    if (second) {
      artnet_stop(second);
      artnet_destroy(second);
    }
    RxTest::TearDown();
  }
  // Sends from the peer and reads through the second node until the fixture's
  // node has handled it.
  void DeliverThroughSecond(const Bytes &packet) {
    const int before = handled;
    SendFrom(packet, kPeer);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (handled == before && std::chrono::steady_clock::now() < deadline) {
      pollfd p{artnet_get_sd(second), POLLIN, 0};
      poll(&p, 1, 20);
      ASSERT_EQ(artnet_read(second, 0), ARTNET_OK);
    }
    ASSERT_EQ(handled, before + 1);
  }
  uint8_t SecondOutput() { return artnet_read_dmx(second, 0, nullptr)[0]; }

  static int OnSecond(artnet_node, artnet_packet_s *, void *user) {
    auto *self = static_cast<Ring *>(user);
    self->secondHandled++;
    if (self->onReceive) self->results.push_back(self->onReceive());
    return 0;
  }
  static int OnSecondDmx(artnet_node, int, void *user) {
    auto *self = static_cast<Ring *>(user);
    if (self->onDmx) self->results.push_back(self->onDmx());
    return 0;
  }

  artnet_node second = nullptr;
  int secondHandled = 0;
  std::function<int()> onReceive; // run by the second node's hooks inside the read
  std::function<int()> onDmx;
  std::vector<int> results;
};

TEST_F(Ring, EveryRunningNodeHandlesEachDatagramOnce) {
  EXPECT_EQ(second->sd, node->sd);
  Deliver(Dmx(0x03, {1, 2, 3}));
  EXPECT_EQ(secondHandled, 1);
  EXPECT_EQ(Output(0)[0], 1);
  EXPECT_EQ(SecondOutput(), 0) << "0x03 is not the second node's universe";
  Deliver(Dmx(0x13, {9}));
  EXPECT_EQ(secondHandled, 2);
  EXPECT_EQ(SecondOutput(), 9);
  EXPECT_EQ(Output(0)[0], 1);
  EXPECT_EQ(dmxCalls, std::vector<int>{0});

  DeliverThroughSecond(Dmx(0x03, {5}));
  EXPECT_EQ(Output(0)[0], 5) << "reading the second node drains for the first";
  EXPECT_EQ(secondHandled, 3);

  Deliver(Poll(0x00));
  std::vector<int> subSwitches;
  for (const Datagram &d : peer->DrainOpcode(0x2100)) subSwitches.push_back(d.bytes[19]);
  std::sort(subSwitches.begin(), subSwitches.end());
  EXPECT_EQ(subSwitches, (std::vector<int>{0, 1})) << "one answer per node";

  // A node that joined but is not started takes no part.
  artnet_node idle = artnet_new(beamtest::Ns().addr.c_str(), 0);
  int idleHandled = 0;
  artnet_set_handler(
      idle, ARTNET_ON_RECEIVE, [](artnet_node, artnet_packet_s *, void *n) { return ++*static_cast<int *>(n), 0; },
      &idleHandled);
  ASSERT_EQ(artnet_join(node, idle), ARTNET_OK);
  Deliver(Dmx(0x03, {6}));
  EXPECT_EQ(idleHandled, 0);
  EXPECT_EQ(secondHandled, 5);
  ASSERT_EQ(artnet_destroy(idle), ARTNET_OK);
  EXPECT_EQ(node->peer, second);
  EXPECT_EQ(second->peer, node);
}

TEST_F(Ring, HandlersCannotStopDestroyOrJoinTheRingBeingRead) {
  artnet_node outsider = artnet_new(beamtest::Ns().addr.c_str(), 0);
  ASSERT_NE(outsider, nullptr);
  const struct Case {
    const char *what;
    bool fromDmxHandler;
    std::function<int()> act;
    const char *message;
  } cases[] = {
      {"stop the node being read", false, [&] { return artnet_stop(node); }, "artnet_stop"},
      {"destroy the node being read", false, [&] { return artnet_destroy(node); }, "artnet_destroy"},
      {"stop its own node", false, [&] { return artnet_stop(second); }, "artnet_stop"},
      {"destroy its own node", true, [&] { return artnet_destroy(second); }, "artnet_destroy"},
      {"join another node to the ring", false, [&] { return artnet_join(second, outsider); }, "artnet_join"},
      {"join the ring to another node", false, [&] { return artnet_join(outsider, node); }, "artnet_join"},
      {"destroy after a nested read", true,
       [&] {
         artnet_read(second, 0);
         return artnet_destroy(second);
       },
       "artnet_destroy"},
  };
  uint8_t value = 0x20;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    results.clear();
    errors.Clear();
    (c.fromDmxHandler ? onDmx : onReceive) = c.act;
    Deliver(Dmx(0x13, {++value}));
    onReceive = onDmx = nullptr;
    EXPECT_EQ(results, std::vector<int>{ARTNET_ERR_STATE});
    EXPECT_EQ(errors.Last(), std::string("artnet error: ") + c.message + " called from a handler inside artnet_read");

    // Both nodes are whole and still in one ring.
    Deliver(Dmx(0x13, {++value}));
    EXPECT_EQ(SecondOutput(), value);
    EXPECT_EQ(node->peer, second);
    EXPECT_EQ(second->peer, node);
    EXPECT_EQ(outsider->peer, nullptr);
    EXPECT_EQ(node->reading + second->reading, 0);
  }
  EXPECT_EQ(artnet_destroy(outsider), ARTNET_OK);
  // Outside a read the same calls go through.
  EXPECT_EQ(artnet_stop(second), ARTNET_OK);
  EXPECT_EQ(artnet_destroy(second), ARTNET_OK);
  second = nullptr;
  EXPECT_EQ(node->peer, nullptr);
}

} // namespace
} // namespace rxtest
