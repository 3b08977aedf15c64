// Nodes of one plug-in on one interface share one socket: a unicast datagram
// reaches only one socket bound to the port, so with a socket per node one of
// them would never see its DMX or its poll replies.
#include "fixture.h"

#include <memory>

namespace {

using beamtest::ArtDmx;
using beamtest::ArtPollReply;
using beamtest::Dotted;
using beamtest::kSocketsPerNode;
using beamtest::Ns;
using beamtest::OpenSockets;
using beamtest::Reports;
using beamtest::UdpSocket;

uint16_t Opcode(const std::vector<uint8_t> &d) { return d.size() < 10 ? 0 : uint16_t(d[8] | d[9] << 8); }

class SocketSharingTest : public beamtest::NodesTest {
protected:
  // Returns null when the manager builds no port, so every test asserts the result before using
  // it.
  CArtNetPort *Claim(uint32_t universe, CArtNetNode::Type type = CArtNetNode::kReceiveNode,
                     const std::string &address = Ns().addr) {
    return mManager->CreateArtNetPortWithParams(&mParams, type, address, universe, "");
  }
  // Lets datagrams arrive, then reads every node as the actors' service messages do.
  void ReadAll(std::initializer_list<CArtNetNode *> nodes) {
    // The 20 ms pause gives sent datagrams time to arrive, so one read per node sees everything
    // sent before it.
    usleep(20 * 1000);
    for (CArtNetNode *node : nodes) EXPECT_EQ(node->ReadDMXData(), 0);
  }

  UdpSocket mPeer{true, "", 7000}; // one source address and port for every frame
  // Members initialise in declaration order, so this count is taken before mManager below opens
  // any socket and serves as the baseline.
  const int mSocketsBefore = OpenSockets();
  std::unique_ptr<CArtNetManager> mManager = std::make_unique<CArtNetManager>();
};

TEST_F(SocketSharingTest, ReceiversOnOneInterfaceEachGetTheirUnicastDmx) {
  CArtNetPort *low = Claim(0x03);
  CArtNetPort *high = Claim(0x13);
  ASSERT_NE(low, nullptr);
  ASSERT_NE(high, nullptr);
  CArtNetNode *first = low->GetNode();
  CArtNetNode *second = high->GetNode();
  ASSERT_NE(first, second) << "two subnets: two nodes";
  // Equal descriptors in both slots show that the second node reuses the first node's sockets
  // instead of opening its own.
  EXPECT_EQ(first->mSocketDescriptors[0], second->mSocketDescriptors[0]);
  EXPECT_EQ(first->mSocketDescriptors[1], second->mSocketDescriptors[1]);
  EXPECT_EQ(OpenSockets(), mSocketsBefore + kSocketsPerNode);

  // Reading either node delivers to both; the kernel would have balanced
  // these by source onto one socket of two.
  for (uint8_t round = 1; round <= 3; ++round) {
    mPeer.SendTo(Ns().addr, ArtDmx(0x03, {round}));
    mPeer.SendTo(Ns().addr, ArtDmx(0x13, {uint8_t(0x40 + round)}));
    // The read alternates between the nodes: rounds 1 and 3 read first, round 2 reads second, and
    // each read must fill both universes.
    ReadAll({round % 2 ? first : second});
    EXPECT_EQ(low->mDMXDataCount, round);
    EXPECT_EQ(high->mDMXDataCount, round);
    EXPECT_EQ(low->mDMXData[0], round);
    EXPECT_EQ(high->mDMXData[0], 0x40 + round);
  }

  // The node that opened the socket goes; the other keeps receiving on it.
  mManager->DisposeArtNetPort(low);
  // After the dispose only second remains, yet the socket count below is unchanged, so the
  // opener's departure did not close the shared socket.
  ASSERT_EQ(mManager->mNodes, std::vector<CArtNetNode *>{second});
  EXPECT_EQ(OpenSockets(), mSocketsBefore + kSocketsPerNode);
  mPeer.SendTo(Ns().addr, ArtDmx(0x13, {0x77}));
  ReadAll({second});
  EXPECT_EQ(high->mDMXDataCount, 4);
  EXPECT_EQ(high->mDMXData[0], 0x77);

  // A node built after that joins the survivor's socket.
  CArtNetPort *again = Claim(0x23);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetNode()->mSocketDescriptors[0], second->mSocketDescriptors[0]);
  mPeer.SendTo(Ns().addr, ArtDmx(0x23, {0x99}));
  ReadAll({second});
  EXPECT_EQ(again->mDMXDataCount, 1);

  // Destroying the manager disposes every remaining node, and the count must fall back to the
  // baseline.
  mManager.reset();
  EXPECT_EQ(OpenSockets(), mSocketsBefore);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SocketSharingTest, NodesOnTwoNetsShareTheSocketAndKeepTheirFrames) {
  const struct { uint16_t first, second; } pairs[] = {{0x013, 0x113}, {0x113, 0x7F13}};
  for (const auto &c : pairs) {
    SCOPED_TRACE(c.second);
    CArtNetPort *a = Claim(c.first);
    CArtNetPort *b = Claim(c.second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a->GetNode(), b->GetNode()) << "two Nets: two nodes";
    EXPECT_EQ(a->GetNode()->mSocketDescriptors[0], b->GetNode()->mSocketDescriptors[0]);
    EXPECT_EQ(a->GetNode()->mSocketDescriptors[1], b->GetNode()->mSocketDescriptors[1]);
    EXPECT_EQ(OpenSockets(), mSocketsBefore + kSocketsPerNode);
    EXPECT_EQ(a->GetNode()->mNet, c.first >> 8);
    EXPECT_EQ(b->GetNode()->mNet, c.second >> 8);

    mPeer.SendTo(Ns().addr, ArtDmx(c.first, {0x11}));
    mPeer.SendTo(Ns().addr, ArtDmx(c.second, {0x22}));
    // Only a's node is read, yet b's frame must arrive too.
    ReadAll({a->GetNode()});
    EXPECT_EQ(a->mDMXDataCount, 1);
    EXPECT_EQ(b->mDMXDataCount, 1);
    EXPECT_EQ(a->mDMXData[0], 0x11);
    EXPECT_EQ(b->mDMXData[0], 0x22);

    // Both ports go back in each round, so the next pair starts again from the baseline socket
    // count.
    mManager->DisposeArtNetPort(a);
    mManager->DisposeArtNetPort(b);
    EXPECT_EQ(OpenSockets(), mSocketsBefore);
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SocketSharingTest, ArtPollIsAnsweredOncePerNode) {
  CArtNetPort *ports[] = {Claim(0x03), Claim(0x13)};
  ASSERT_NE(ports[0], nullptr);
  ASSERT_NE(ports[1], nullptr);
  CArtNetNode *nodes[] = {ports[0]->GetNode(), ports[1]->GetNode()};
  UdpSocket poller(true); // the peer's Art-Net port
  const struct {
    const char *how;
    std::string to;
  } polls[] = {{"unicast", Ns().addr}, {"broadcast", Ns().bcast}};
  for (const auto &poll : polls) {
    SCOPED_TRACE(poll.how);
    // Reads and drains first so that replies to start-up traffic are not counted with this poll's
    // answers.
    ReadAll({nodes[0], nodes[1]});
    poller.Drain(50);
    std::vector<uint8_t> artPoll = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0x00, 0};
    poller.SendTo(poll.to, artPoll);
    ReadAll({nodes[0], nodes[1]});
    std::vector<int> subSwitches;
    for (const auto &d : poller.Drain(100))
      if (Opcode(d) == 0x2100) subSwitches.push_back(d[19]);
    std::sort(subSwitches.begin(), subSwitches.end());
    EXPECT_EQ(subSwitches, (std::vector<int>{0, 1}));
  }
}

TEST_F(SocketSharingTest, SendersOnTwoSubnetsBothListANodeThatAnswersByUnicast) {
  // Two send nodes on sub-nets 0 and 1 of one interface, so their polls leave from the shared
  // socket.
  CArtNetPort *ports[] = {Claim(0x01, CArtNetNode::kSendNode), Claim(0x11, CArtNetNode::kSendNode)};
  ASSERT_NE(ports[0], nullptr);
  ASSERT_NE(ports[1], nullptr);
  ASSERT_NE(ports[0]->GetNode(), ports[1]->GetNode());
  UdpSocket answerer(true); // answers each poll to the poller's address only
  answerer.Drain(50);       // the start-up polls
  for (CArtNetPort *port : ports) port->PollNetworkForDevices();
  std::vector<uint8_t> d;
  uint32_t from = 0;
  int polls = 0;
  // Receive returns false once 100 ms pass with nothing, which ends the loop; each poll is
  // answered only to the address it came from.
  while (answerer.Receive(d, &from, 100)) {
    if (Opcode(d) != 0x2000) continue;
    ++polls;
    answerer.SendTo(Dotted(from), ArtPollReply(Ns().peerAddr, "Answerer", 0x05));
  }
  // One poll per port: each PollNetworkForDevices call sends exactly one.
  EXPECT_EQ(polls, 2);
  usleep(20 * 1000);
  // Service lets each port take in the unicast replies that arrived on the shared socket.
  for (CArtNetPort *port : ports) port->Service();

  for (CArtNetPort *port : ports) {
    uint8_t ip[4], universes[4], enable[4];
    uint16_t subnet = 0;
    char name[256] = {};
    // Both nodes must list the answerer, though each reply went to one shared address.
    ASSERT_TRUE(port->StartIteratingDiscoveredNodes(ip, &subnet, universes, enable, name))
        << "the subnet " << int(port->GetNode()->mSubNet) << " node lists nothing";
    EXPECT_STREQ(name, "Answerer");
    EXPECT_EQ(std::memcmp(ip, "\x0a\x63\x00\x02", 4), 0);
    EXPECT_FALSE(port->ContinueIteratingDiscoveredNodes(ip, &subnet, universes, enable, name))
        << "one entry for both replies";
  }
}

TEST_F(SocketSharingTest, OnlyNodesOfOneInterfaceAddressShare) {
  CArtNetPort *chosen = Claim(0x01, CArtNetNode::kReceiveNode, ""); // the engine picks 10.99.0.1
  CArtNetPort *named = Claim(0x11);
  CArtNetPort *other = Claim(0x21, CArtNetNode::kReceiveNode, Ns().addr2);
  ASSERT_EQ(mManager->mNodes.size(), 3u) << "every claim built a node";
  // Sharing here shows that the engine's own choice of address matches Ns().addr.
  EXPECT_EQ(chosen->GetNode()->mSocketDescriptors[0], named->GetNode()->mSocketDescriptors[0]);
  EXPECT_NE(other->GetNode()->mSocketDescriptors[0], named->GetNode()->mSocketDescriptors[0]);
  // The node on the second address brings a second set of sockets.
  EXPECT_EQ(OpenSockets(), mSocketsBefore + 2 * kSocketsPerNode);

  // Giving back every port in any order closes each socket with its last user.
  mManager->DisposeArtNetPort(chosen);
  mManager->DisposeArtNetPort(other);
  // Disposing the other address's only node closes its set, while the named node still holds the
  // first.
  EXPECT_EQ(OpenSockets(), mSocketsBefore + kSocketsPerNode);
  mManager->DisposeArtNetPort(named);
  EXPECT_TRUE(mManager->mNodes.empty());
  EXPECT_EQ(OpenSockets(), mSocketsBefore);
  EXPECT_TRUE(Reports().empty());
}

} // namespace
