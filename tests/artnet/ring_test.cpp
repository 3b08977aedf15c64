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
      WaitReadable({second}, 20);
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

// Every reply reaches each node of the ring: they keep one node list, so a
// reply is stored once and forged replies cost one list per interface.
TEST_F(Ring, KeepsOneNodeListForAllItsNodes) {
  ASSERT_EQ(artnet_get_nl(second), artnet_get_nl(node));
  Bytes reply = Header(0x2100, 239);
  Deliver(reply);
  EXPECT_EQ(artnet_nl_get_length(artnet_get_nl(node)), 1);
  DeliverThroughSecond(reply);
  EXPECT_EQ(artnet_nl_get_length(artnet_get_nl(second)), 1) << "refreshed, not stored per node";

  // One that leaves keeps a list the others no longer hold: freed with it.
  ASSERT_EQ(artnet_stop(second), ARTNET_OK);
  ASSERT_EQ(artnet_destroy(second), ARTNET_OK);
  second = nullptr;
  EXPECT_EQ(artnet_nl_get_length(artnet_get_nl(node)), 1);
}

// An ArtDmx is handed only to the nodes it does something at. A page with no
// handler but a port on the universe takes it, also after its port moves
// (locally or by ArtAddress) and until it is disabled, and a handler for
// every ArtDmx still sees them all.
TEST_F(Ring, ArtDmxReachesThePagesThatTakeIt) {
  artnet_node page = artnet_new(beamtest::Ns().addr.c_str(), 0);
  artnet_node watcher = artnet_new(beamtest::Ns().addr.c_str(), 0);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(watcher, nullptr);
  std::vector<int> pageFrames; // the first slot of each frame the page took
  int watched = 0;
  artnet_set_node_type(page, ARTNET_TYPE_NODE);
  ASSERT_EQ(artnet_set_subnet_addr(page, 2), ARTNET_OK);
  ASSERT_EQ(artnet_set_port_addr(page, 1, ARTNET_DIR_OUTPUT, 0x05), ARTNET_OK);
  artnet_set_dmx_handler(
      page,
      [](artnet_node n, int port, void *user) {
        static_cast<std::vector<int> *>(user)->push_back(artnet_read_dmx(n, port, nullptr)[0]);
        return 0;
      },
      &pageFrames);
  artnet_set_handler(
      watcher, ARTNET_ON_DMX, [](artnet_node, artnet_packet_s *, void *n) { return ++*static_cast<int *>(n), 0; },
      &watched);
  for (artnet_node t : {page, watcher}) {
    ASSERT_EQ(artnet_join(node, t), ARTNET_OK);
    ASSERT_EQ(artnet_start(t), ARTNET_OK);
  }
  peer->Drain(100);

  const struct {
    int universe;
    uint8_t level;
    std::vector<int> pageFrames;
  } steps[] = {{0x25, 7, {7}}, {0x03, 8, {7}}, {0x13, 9, {7}}, {0x25, 10, {7, 10}}};
  for (const auto &s : steps) {
    Deliver(Dmx(s.universe, {s.level}));
    EXPECT_EQ(pageFrames, s.pageFrames) << "universe " << s.universe;
  }
  EXPECT_EQ(watched, 4);
  EXPECT_EQ(Output(0)[0], 8);
  EXPECT_EQ(SecondOutput(), 9);

  ASSERT_EQ(artnet_set_port_addr(page, 1, ARTNET_DIR_OUTPUT, 0x06), ARTNET_OK);
  Deliver(Dmx(0x26, {11}));
  Deliver(Dmx(0x25, {12}));
  EXPECT_EQ(pageFrames, (std::vector<int>{7, 10, 11}));
  EXPECT_EQ(watched, 6);

  // Programmed from the network (each page of the address takes it): Net 1,
  // and universe 7 for the page's port.
  const uint8_t keep[4] = {0x7F, 0x7F, 0x7F, 0x7F};
  const uint8_t swOut[4] = {0x7F, 0x87, 0x7F, 0x7F};
  Deliver(Address({}, {}, keep, swOut, 0x7F, 0, 0x81));
  Deliver(Dmx(0x027, {13}));
  Deliver(Dmx(0x127, {14}));
  EXPECT_EQ(pageFrames, (std::vector<int>{7, 10, 11, 14}));
  ASSERT_EQ(artnet_disable_port(page, 1, ARTNET_DIR_OUTPUT), ARTNET_OK);
  Deliver(Dmx(0x127, {15}));
  EXPECT_EQ(pageFrames, (std::vector<int>{7, 10, 11, 14}));
  EXPECT_EQ(watched, 9);
  for (artnet_node t : {page, watcher}) {
    EXPECT_EQ(artnet_stop(t), ARTNET_OK);
    EXPECT_EQ(artnet_destroy(t), ARTNET_OK);
  }
}

// A bounded read takes at most its budget of datagrams, from both sockets,
// and leaves the rest for the next read.
TEST_F(Ring, ABoundedReadLeavesTheRestForTheNext) {
  // The nodes' own start-up broadcasts come back to the sockets and, dropped
  // or not, cost a read each: read them first.
  ASSERT_EQ(artnet_read(node, 0), ARTNET_OK);
  ASSERT_EQ(artnet_set_read_budget(node, 4), ARTNET_OK);
  EXPECT_EQ(artnet_set_read_budget(node, -1), ARTNET_ERR_ARG);
  for (int i = 0; i < 7; ++i) SendFrom(Dmx(0x03, {uint8_t(i + 1)}), kPeer);
  peer->socket().Flush(beamtest::Ns().addr);
  const int before = handled;
  ASSERT_EQ(artnet_read(node, 0), ARTNET_OK);
  EXPECT_EQ(handled - before, 4);
  ASSERT_EQ(artnet_read(node, 0), ARTNET_OK);
  EXPECT_EQ(handled - before, 7);
  EXPECT_EQ(Output(0)[0], 7) << "every frame read, in order";
  ASSERT_EQ(artnet_read(node, 0), ARTNET_OK);
  EXPECT_EQ(handled - before, 7);
}

// What a handler of the second node tries inside the read.
struct Intrusion {
  const char *what;
  bool fromDmxHandler;
  int (*act)(artnet_node reading, artnet_node second, artnet_node outsider);
  const char *operation;
};

const Intrusion kIntrusions[] = {
    {"StopTheNodeBeingRead", false, [](artnet_node r, artnet_node, artnet_node) { return artnet_stop(r); },
     "artnet_stop"},
    {"DestroyTheNodeBeingRead", false, [](artnet_node r, artnet_node, artnet_node) { return artnet_destroy(r); },
     "artnet_destroy"},
    {"StopItsOwnNode", false, [](artnet_node, artnet_node s, artnet_node) { return artnet_stop(s); }, "artnet_stop"},
    {"DestroyItsOwnNodeFromTheDmxHandler", true,
     [](artnet_node, artnet_node s, artnet_node) { return artnet_destroy(s); }, "artnet_destroy"},
    {"JoinAnotherNodeToTheRing", false, [](artnet_node, artnet_node s, artnet_node o) { return artnet_join(s, o); },
     "artnet_join"},
    {"JoinTheRingToAnotherNode", false, [](artnet_node r, artnet_node, artnet_node o) { return artnet_join(o, r); },
     "artnet_join"},
    {"DestroyAfterANestedRead", true,
     [](artnet_node, artnet_node s, artnet_node) {
       artnet_read(s, 0);
       return artnet_destroy(s);
     },
     "artnet_destroy"},
};

void PrintTo(const Intrusion &i, std::ostream *os) { *os << i.what; }

class RingIntrusion : public Ring, public ::testing::WithParamInterface<Intrusion> {};

// Run in the sanitizer build too: a change that went through would free or
// unlink a node that the read then goes on using.
TEST_P(RingIntrusion, IsRefusedAndTheRingStaysWhole) {
  const Intrusion &c = GetParam();
  artnet_node outsider = artnet_new(beamtest::Ns().addr.c_str(), 0);
  ASSERT_NE(outsider, nullptr);
  (c.fromDmxHandler ? onDmx : onReceive) = [&] { return c.act(node, second, outsider); };
  Deliver(Dmx(0x13, {0x21}));
  onReceive = onDmx = nullptr;
  EXPECT_EQ(results, std::vector<int>{ARTNET_ERR_STATE});
  EXPECT_EQ(errors.Last(), std::string("artnet error: ") + c.operation + " called from a handler inside artnet_read");

  // Both nodes are whole, running and still in one ring.
  Deliver(Dmx(0x13, {0x22}));
  EXPECT_EQ(SecondOutput(), 0x22);
  EXPECT_EQ(node->peer, second);
  EXPECT_EQ(second->peer, node);
  EXPECT_EQ(outsider->peer, nullptr);
  EXPECT_EQ(node->reading + second->reading, 0);
  EXPECT_EQ(artnet_destroy(outsider), ARTNET_OK);

  // Outside a read the same calls go through.
  EXPECT_EQ(artnet_stop(second), ARTNET_OK);
  EXPECT_EQ(artnet_destroy(second), ARTNET_OK);
  second = nullptr;
  EXPECT_EQ(node->peer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Handlers, RingIntrusion, ::testing::ValuesIn(kIntrusions),
                         [](const ::testing::TestParamInfo<Intrusion> &info) { return info.param.what; });

} // namespace
} // namespace rxtest
