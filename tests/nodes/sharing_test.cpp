// Reference counts and slot sharing in the registry.
#include "fixture.h"

#include "artnet/private.h"

namespace {

using beamtest::Ns;
using beamtest::Reports;

class SharingTest : public beamtest::NodesTest {
protected:
  CArtNetPort *Claim(const std::string &address, uint32_t universe, const std::string &name = "",
                     CArtNetNode::Type type = CArtNetNode::kReceiveNode) {
    return mManager.CreateArtNetPortWithParams(&mParams, type, address, universe, name);
  }
  CArtNetManager mManager;
};

TEST_F(SharingTest, TwoClaimsOnOneUniverseShareOneSlot) {
  CArtNetPort *a = Claim(Ns().addr, 0x13);
  CArtNetPort *b = Claim(Ns().addr, 0x13);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a, b);
  CArtNetNode *node = a->GetNode();
  ASSERT_EQ(mManager.mNodes, std::vector<CArtNetNode *>{node});
  EXPECT_EQ(a->GetRetainCount(), 2);
  EXPECT_EQ(node->GetRetainCount(), 3);
  EXPECT_EQ(a->mPortIndex, 0);
  EXPECT_EQ(artnet_get_universe_addr(node->mArtNetNode, 0, ARTNET_DIR_OUTPUT), 0x13);
  EXPECT_EQ(node->mArtNetNode->out[0].port.status, PORT_STATUS_ACT_MASK);

  mManager.DisposeArtNetPort(a);
  EXPECT_EQ(mManager.mNodes.size(), 1u);
  EXPECT_EQ(node->GetRetainCount(), 2);
  EXPECT_TRUE(node->mArtNetNode->out[0].port.enabled);
  EXPECT_EQ(b->mPort, 3);

  mManager.DisposeArtNetPort(b);
  EXPECT_TRUE(mManager.mNodes.empty());
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SharingTest, UniversesOfOneSubnetShareANode) {
  CArtNetPort *one = Claim(Ns().addr, 0x01);
  CArtNetPort *two = Claim(Ns().addr, 0x02);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->GetNode(), two->GetNode());
  EXPECT_EQ(one->mPortIndex, 0);
  EXPECT_EQ(two->mPortIndex, 1);
  EXPECT_EQ(one->GetNode()->GetRetainCount(), 3);
  mManager.DisposeArtNetPort(one);
  mManager.DisposeArtNetPort(two);
  EXPECT_TRUE(mManager.mNodes.empty());
}

TEST_F(SharingTest, AddressTextNetOrSubnetDifferenceGivesSeparateNodes) {
  const struct {
    std::string address;
    uint32_t universe;
  } requests[] = {{Ns().addr, 0x01},   {Ns().addr, 0x11},  {"", 0x01},          {Ns().addr2, 0x01},
                  {Ns().addr, 0x8001}, {Ns().addr, 0x101}, {Ns().addr, 0x7F01}, {Ns().addr, 0x102}};
  std::vector<CArtNetPort *> ports;
  for (const auto &r : requests) ports.push_back(Claim(r.address, r.universe));
  for (CArtNetPort *p : ports) ASSERT_NE(p, nullptr);
  ASSERT_EQ(mManager.mNodes.size(),
            6u); // 0x8001: bits above the Net are ignored
  EXPECT_EQ(ports[4], ports[0]);
  EXPECT_NE(ports[5]->GetNode(), ports[0]->GetNode()) << "Net 1 is a node of its own";
  EXPECT_EQ(ports[7]->GetNode(), ports[5]->GetNode()) << "one Net and sub-net: one node";
  EXPECT_EQ(ports[5]->GetNode()->mArtNetNode->net, 1);
  EXPECT_EQ(ports[6]->GetNode()->mArtNetNode->net, 0x7F);
  EXPECT_EQ(ports[0]->GetNode()->mArtNetNode->net, 0);
  EXPECT_EQ(ports[2]->GetNode()->mInterfaceAddress, "");
  EXPECT_EQ(ports[2]->GetNode()->GetActualNodeIPAddress(),
            Ns().addr); // the engine's first interface
  EXPECT_EQ(ports[3]->GetNode()->GetActualNodeIPAddress(), Ns().addr2);
  EXPECT_EQ(ports[1]->GetNode()->mArtNetNode->subnet, 1);
  for (CArtNetPort *p : ports) mManager.DisposeArtNetPort(p);
  EXPECT_TRUE(mManager.mNodes.empty());
  EXPECT_TRUE(Reports().empty());
}

// Four universes fill a node; a fifth opens another page of the same
// interface, Net, sub-net and names, on the same sockets, with the next
// free BindIndex. A page goes with its last claim, and its BindIndex is
// free for the next page.
// Two instances whose address left and came back: the node they held is
// stale and still running while the first of them rebuilds. The rebuilt
// node takes sockets of its own and BindIndex 1, never the stale ring's.
TEST_F(SharingTest, ARebuildNeverJoinsAStaleRing) {
  CArtNetPort *a = Claim(Ns().addr, 1, "Rack");
  CArtNetPort *b = Claim(Ns().addr, 2, "Rack");
  CArtNetNode *stale = a->GetNode();
  ASSERT_EQ(b->GetNode(), stale);
  stale->mStale = true; // what the upkeep finds when the address has gone

  mManager.DisposeArtNetPort(a); // the first instance's rebuild: release, claim again
  CArtNetPort *rebuilt = Claim(Ns().addr, 1, "Rack");
  ASSERT_NE(rebuilt, nullptr);
  CArtNetNode *fresh = rebuilt->GetNode();
  ASSERT_NE(fresh, stale);
  EXPECT_EQ(fresh->mArtNetNode->peer, nullptr) << "a ring of its own";
  EXPECT_NE(fresh->mArtNetNode->sd, stale->mArtNetNode->sd) << "fresh sockets";
  EXPECT_NE(fresh->mArtNetNode->node_list, stale->mArtNetNode->node_list);
  EXPECT_EQ(fresh->mArtNetNode->bind_index, 1) << "no live page on the address";
  EXPECT_NE(fresh->mShare, stale->mShare);

  // The second instance follows onto the fresh node; the stale one goes.
  mManager.DisposeArtNetPort(b);
  EXPECT_EQ(Claim(Ns().addr, 2, "Rack")->GetNode(), fresh);
  EXPECT_EQ(mManager.mNodes, std::vector<CArtNetNode *>{fresh});
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SharingTest, AFullNodeOpensAnotherPage) {
  const int before = beamtest::OpenSockets();
  std::vector<CArtNetPort *> ports;
  for (uint32_t u = 0; u < 4; ++u) ports.push_back(Claim(Ns().addr, u, "Rack"));
  CArtNetNode *first = ports[0]->GetNode();
  CArtNetPort *fifth = Claim(Ns().addr, 4, "another name");
  ASSERT_NE(fifth, nullptr);
  CArtNetNode *second = fifth->GetNode();
  ASSERT_EQ(mManager.mNodes, (std::vector<CArtNetNode *>{first, second}));
  EXPECT_EQ(fifth->mPortIndex, 0);
  EXPECT_EQ(artnet_get_universe_addr(second->mArtNetNode, 0, ARTNET_DIR_OUTPUT), 4);
  EXPECT_EQ(first->mArtNetNode->bind_index, 1);
  EXPECT_EQ(second->mArtNetNode->bind_index, 2);
  EXPECT_STREQ(second->mArtNetNode->long_name, "Rack") << "a page of the same node";
  EXPECT_EQ(second->mShare, first->mShare);
  EXPECT_EQ(beamtest::OpenSockets(), before + beamtest::kSocketsPerNode) << "one ring";

  // Known universes join their slot on whichever page holds it.
  EXPECT_EQ(Claim(Ns().addr, 2), ports[2]);
  EXPECT_EQ(Claim(Ns().addr, 4), fifth);
  CArtNetPort *otherSubnet = Claim(Ns().addr, 0x11);
  CArtNetPort *otherAddress = Claim(Ns().addr2, 0x01);
  EXPECT_EQ(otherSubnet->GetNode()->mArtNetNode->bind_index, 3) << "unique on the address";
  EXPECT_EQ(otherAddress->GetNode()->mArtNetNode->bind_index, 1);

  mManager.DisposeArtNetPort(fifth);
  mManager.DisposeArtNetPort(fifth);
  EXPECT_EQ(mManager.mNodes.size(), 3u) << "the page went with its last claim";
  mManager.DisposeArtNetPort(ports[1]);
  EXPECT_EQ(first->mArtNetNode->port_types[1], 0) << "replies no longer offer the universe given back";
  CArtNetPort *refill = Claim(Ns().addr, 5);
  EXPECT_EQ(refill, &first->mPorts[1]) << "a free slot comes before a new page";
  CArtNetPort *page = Claim(Ns().addr, 6);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetNode()->mArtNetNode->bind_index, 2);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SharingTest, NamesComeFromTheFirstRequestOrTheDefaults) {
  CArtNetPort *first = Claim(Ns().addr, 0x01, "A name much longer than seventeen characters");
  CArtNetPort *joined = Claim(Ns().addr, 0x02, "another name");
  CArtNetPort *recv = Claim(Ns().addr, 0x21);
  CArtNetPort *send = Claim(Ns().addr, 0x31, "", CArtNetNode::kSendNode);
  CArtNetPort *longest = Claim(Ns().addr, 0x41, std::string(100, 'n'));
  artnet_node_config_s config;
  artnet_get_config(joined->GetNode()->mArtNetNode, &config);
  EXPECT_EQ(first->GetNode(), joined->GetNode());
  EXPECT_STREQ(config.short_name, "A name much longe");
  EXPECT_STREQ(config.long_name, "A name much longer than seventeen characters");
  artnet_get_config(recv->GetNode()->mArtNetNode, &config);
  EXPECT_STREQ(config.short_name, "corv-recv");
  EXPECT_STREQ(config.long_name, "Corvala Beamcatch");
  artnet_get_config(send->GetNode()->mArtNetNode, &config);
  EXPECT_STREQ(config.short_name, "corv-send");
  EXPECT_STREQ(config.long_name, "Corvala Beamcast");
  EXPECT_TRUE(send->GetNode()->mArtNetNode->in[0].port.enabled);
  EXPECT_EQ(send->GetNode()->mArtNetNode->port_types[0], ARTNET_PORT_ENABLE_INPUT);
  artnet_get_config(longest->GetNode()->mArtNetNode, &config);
  EXPECT_EQ(std::string(config.long_name), std::string(63, 'n'));
}

TEST_F(SharingTest, ANodeIsRebuiltAfterItsLastPortIsGivenBack) {
  beamtest::UdpSocket peer(true);
  CArtNetPort *port = Claim(Ns().addr, 0x05);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(peer.Drain(100).size(),
            3u); // start-up poll and TOD request, port announcement
  mManager.DisposeArtNetPort(port);
  ASSERT_TRUE(mManager.mNodes.empty());
  EXPECT_EQ(peer.Drain(100).size(), 1u); // the port's disabling was announced
  port = Claim(Ns().addr, 0x05);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->mPortIndex, 0);
  EXPECT_EQ(port->GetNode()->GetRetainCount(), 2);
  EXPECT_EQ(peer.Drain(100).size(), 3u); // a new engine node started again
}

TEST_F(SharingTest, AnUnbuildableNodeIsNeverRegistered) {
  EXPECT_EQ(Claim(Ns().peerAddr, 0x01),
            nullptr); // not an address of this machine
  EXPECT_TRUE(mManager.mNodes.empty());
  EXPECT_EQ(mErrors.Last(), "artnet error: Cannot find ip " + Ns().peerAddr);
}

TEST(ManagerTeardown, ClosesEverySocketWithClaimsOutstanding) {
  beamtest::ErrorCapture errors;
  CorvalaCallbacks callbacks{};
  CorvalaParameters params{&callbacks, 0, nullptr};
  int before = beamtest::OpenSockets();
  auto *manager = new CArtNetManager;
  for (uint32_t universe : {0x01u, 0x02u, 0x11u, 0x01u})
    ASSERT_NE(manager->CreateArtNetPortWithParams(&params, CArtNetNode::kReceiveNode, Ns().addr, universe, ""),
              nullptr);
  ASSERT_NE(manager->CreateArtNetPortWithParams(&params, CArtNetNode::kSendNode, "", 0x21, ""), nullptr);
  EXPECT_EQ(beamtest::OpenSockets(),
            before + beamtest::kSocketsPerNode); // all three nodes are
                                                 // on 10.99.0.1: one ring
  delete manager;                                // the sanitizer build checks that nothing leaks
  EXPECT_EQ(beamtest::OpenSockets(), before);
}

} // namespace
