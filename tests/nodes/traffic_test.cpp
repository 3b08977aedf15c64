// DMX delivery into port slots, named sending, sending to subscribers and
// discovered-node iteration, all through real datagrams from the peer namespace.
#include "fixture.h"

#include "artnet/packets.h"
#include "artnet/for_nodes.h"

#include <sys/resource.h>

#include <cstring>
#include <utility>

namespace {

using beamtest::ArtDmx;
using beamtest::ArtPollReply;
using beamtest::Ip;
using beamtest::Ns;
using beamtest::Reports;
using beamtest::UdpSocket;

class TrafficTest : public beamtest::NodesTest {
protected:
  // Lets datagrams arrive, then reads them as the actors do.
  void Read(CArtNetNode *node) {
    usleep(20 * 1000);
    node->ReadDMXData();
  }
  CArtNetManager mManager;
  UdpSocket mPeer{true, "", 7000};
};

TEST_F(TrafficTest, FramesReachTheSlotOfTheirUniverse) {
  CArtNetPort *u3 = mManager.CreateArtNetPortWithParams(&mParams, CArtNetNode::kReceiveNode, Ns().addr, 3, "");
  CArtNetPort *u0 = mManager.CreateArtNetPortWithParams(&mParams, CArtNetNode::kReceiveNode, Ns().addr, 0, "");
  ASSERT_EQ(u3->mPortIndex, 0);
  ASSERT_EQ(u0->mPortIndex, 1);
  CArtNetNode *node = u3->GetNode();

  mPeer.SendTo(Ns().addr, ArtDmx(3, {1, 2, 3, 4}));
  Read(node);
  EXPECT_EQ(u3->mDMXDataCount, 1);
  EXPECT_EQ(std::vector<uint8_t>(u3->mDMXData, u3->mDMXData + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0}));
  EXPECT_EQ(u0->mDMXDataCount, 0);

  mPeer.SendTo(Ns().addr, ArtDmx(0, {9}));
  Read(node);
  EXPECT_EQ(u0->mDMXDataCount, 1);
  EXPECT_EQ(u0->mDMXData[0], 9);
  EXPECT_EQ(u3->mDMXDataCount, 1);

  // A shorter frame overwrites only its own length.
  mPeer.SendTo(Ns().addr, ArtDmx(3, {7, 7}));
  Read(node);
  EXPECT_EQ(u3->mDMXDataCount, 2);
  EXPECT_EQ(std::vector<uint8_t>(u3->mDMXData, u3->mDMXData + 4), (std::vector<uint8_t>{7, 7, 3, 4}));

  // A frame that claims more than 512 channels fills 512.
  std::vector<uint8_t> full(512, 0x55);
  mPeer.SendTo(Ns().addr, ArtDmx(0, full, 600));
  Read(node);
  EXPECT_EQ(std::vector<uint8_t>(u0->mDMXData, u0->mDMXData + 512), full);

  // Calls for another engine node, or for a port without a claimed slot, change nothing.
  artnet_node other = artnet_new(Ns().addr.c_str(), 0);
  node->DMXHandlerCallback(other, 0);
  node->DMXHandlerCallback(node->mArtNetNode, 2);
  artnet_destroy(other);
  EXPECT_EQ(u3->mDMXDataCount, 2);
  EXPECT_EQ(u0->mDMXDataCount, 2);
  EXPECT_EQ(CArtNetNode::StaticDMXHandlerCallback(node->mArtNetNode, 0, nullptr), 0);

  // A slot given back and claimed again keeps its last frame and count.
  mManager.DisposeArtNetPort(u0);
  CArtNetPort *again = mManager.CreateArtNetPortWithParams(&mParams, CArtNetNode::kReceiveNode, Ns().addr, 0, "");
  ASSERT_EQ(again, u0);
  EXPECT_EQ(again->mDMXDataCount, 2);
  EXPECT_EQ(again->mDMXData[0], 0x55);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(TrafficTest, ReadingWorksOnDescriptorsBeyondFdSetSize) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur <= FD_SETSIZE + 10) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, FD_SETSIZE + 64);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur <= FD_SETSIZE + 10) GTEST_SKIP() << "cannot open descriptors beyond FD_SETSIZE";
  CArtNetPort *port = mManager.CreateArtNetPortWithParams(&mParams, CArtNetNode::kReceiveNode, Ns().addr, 1, "");
  CArtNetNode *node = port->GetNode();
  ASSERT_EQ(node->mSocketCount, 2);
  int32_t low[2] = {node->mSocketDescriptors[0], node->mSocketDescriptors[1]};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(dup2(low[i], FD_SETSIZE + 7 + i), FD_SETSIZE + 7 + i);
    node->mSocketDescriptors[i] = FD_SETSIZE + 7 + i;
  }
  EXPECT_EQ(node->ReadDMXData(), 0); // drains the start-up traffic
  EXPECT_EQ(node->ReadDMXData(), 0); // nothing waiting: the zero-wait result
  mPeer.SendTo(Ns().addr, ArtDmx(1, {42}));
  usleep(20 * 1000);
  EXPECT_EQ(node->ReadDMXData(), 0);
  EXPECT_EQ(port->mDMXDataCount, 1);
  EXPECT_EQ(node->ServiceDiscovery(), 1); // timed out
  for (int i = 0; i < 2; ++i) {
    node->mSocketDescriptors[i] = low[i];
    close(FD_SETSIZE + 7 + i);
  }
}

// Systems whose wait takes whole milliseconds get the service waits rounded up.
TEST(WaitMilliseconds, RoundsUpSoThatNoWaitVanishes) {
  const std::pair<int32_t, int> cases[] = {{0, 0},    {1, 1},    {100, 1}, {999, 1},
                                           {1000, 1}, {1001, 2}, {-5, 0},  {2147483647, 2147484}};
  for (auto [micro, milli] : cases) EXPECT_EQ(artnet_wait_milliseconds(micro), milli) << micro;
}

class SenderTest : public TrafficTest {
protected:
  void SetUp() override {
    mPort = mManager.CreateArtNetPortWithParams(&mParams, CArtNetNode::kSendNode, Ns().addr, 0x01, "");
    ASSERT_NE(mPort, nullptr);
    mNode = mPort->GetNode();
    artnet_set_handler(mNode->mArtNetNode, ARTNET_ON_SEND, &OnSend, this);
  }
  void Announce(UdpSocket &from, const std::string &ip, const std::string &name, uint8_t universe) {
    from.SendTo(Ns().addr, ArtPollReply(ip, name, universe));
  }
  void Discover() {
    usleep(20 * 1000);
    mPort->Service();
  }
  static int OnSend(artnet_node, artnet_packet_s *p, void *self) {
    if (p->type == ARTNET_DMX) static_cast<SenderTest *>(self)->mDmxTo.push_back(p->to);
    return 0;
  }
  CArtNetPort *mPort = nullptr;
  CArtNetNode *mNode = nullptr;
  std::vector<uint32_t> mDmxTo;
  UdpSocket mPeerArtNet{true, Ns().peerAddr, 6454};
};

TEST_F(SenderTest, NamedSendingReachesOnlyTheLatestMatchingReply) {
  UdpSocket second(false, Ns().addr2, 7001);
  UdpSocket secondArtNet(false, Ns().addr2, 6454);
  Announce(mPeer, Ns().peerAddr, "Stage Left", 0x01);
  Discover();
  mPeerArtNet.Drain(50);

  const uint8_t frame[512] = {0xAB};
  mPort->SendDMXDataToNamedNode("Stage Left", frame, 512);
  EXPECT_EQ(mDmxTo, std::vector<uint32_t>{Ip(Ns().peerAddr)});
  std::vector<uint8_t> got;
  uint32_t from = 0;
  ASSERT_TRUE(mPeerArtNet.Receive(got, &from));
  EXPECT_EQ(got.size(), 530u);
  EXPECT_EQ(got[14], 0x01);
  EXPECT_EQ(got[18], 0xAB);

  // The same name from another address: that one answered last.
  Announce(second, Ns().addr2, "Stage Left", 0x01);
  Discover();
  ASSERT_EQ(artnet_nl_get_length(artnet_get_nl(mNode->mArtNetNode)), 2);
  mDmxTo.clear();
  mPort->SendDMXDataToNamedNode("Stage Left", frame, 512);
  EXPECT_EQ(mDmxTo, std::vector<uint32_t>{Ip(Ns().addr2)});
  ASSERT_TRUE(secondArtNet.Receive(got, &from));
  EXPECT_EQ(got[18], 0xAB);
  EXPECT_TRUE(mPeerArtNet.Drain(50).empty());

  mDmxTo.clear();
  mPort->SendDMXDataToNamedNode("Stage", frame, 512);
  mPort->SendDMXDataToNamedNode("stage left", frame, 512);
  EXPECT_TRUE(mDmxTo.empty());
  EXPECT_TRUE(mPeerArtNet.Drain(50).empty());

  mPort->SendDMXData(frame, 512); // no name: the broadcast
  EXPECT_EQ(mDmxTo, std::vector<uint32_t>{Ip(Ns().bcast)});
  mPort->SendDMXData(frame, 0);
  mPort->SendDMXData(frame, 65536 + 1); // would wrap to one channel if narrowed blindly
  EXPECT_EQ(mDmxTo.size(), 1u);
}

// "Peer Rack" answers from the peer, pauses, falls silent there and answers
// from 10.99.0.3 instead (a DHCP renewal, a replaced device). The engine's
// clock is stepped.
TEST_F(SenderTest, NodeThatMovesIsFollowedAndItsOldEntryAgesOut) {
  beamtest::FakeClock clock;
  UdpSocket moved(false, Ns().addr2, 7001);
  auto names = [&] {
    std::vector<std::string> out;
    uint8_t ip[4], ports[4], enable[4];
    uint16_t subnet = 0;
    char name[256];
    for (bool more = mPort->StartIteratingDiscoveredNodes(ip, &subnet, ports, enable, name); more;
         more = mPort->ContinueIteratingDiscoveredNodes(ip, &subnet, ports, enable, name)) {
      uint32_t address;
      std::memcpy(&address, ip, 4);
      out.push_back(std::string(name) + "@" + beamtest::Dotted(address));
    }
    return out;
  };
  const uint8_t frame[512] = {0x42};
  auto namedTo = [&] {
    mDmxTo.clear();
    mPort->SendDMXDataToNamedNode("Peer Rack", frame, 512);
    return mDmxTo;
  };
  const std::string atPeer = "Peer Rack@" + Ns().peerAddr;
  const std::string atNew = "Peer Rack@" + Ns().addr2;

  Announce(mPeer, Ns().peerAddr, "Peer Rack", 0x01);
  Discover();
  EXPECT_EQ(namedTo(), std::vector<uint32_t>{Ip(Ns().peerAddr)});

  // A pause no longer than the ageing time keeps the entry.
  clock.Advance(NODE_TIMEOUT_SECONDS);
  EXPECT_EQ(names(), std::vector<std::string>{atPeer});
  EXPECT_EQ(namedTo(), std::vector<uint32_t>{Ip(Ns().peerAddr)});
  Announce(mPeer, Ns().peerAddr, "Peer Rack", 0x01);
  Discover();

  // Its first reply from the new address moves named sending there.
  clock.Advance(2);
  Announce(moved, Ns().addr2, "Peer Rack", 0x01);
  Discover();
  EXPECT_EQ(namedTo(), std::vector<uint32_t>{Ip(Ns().addr2)});
  EXPECT_EQ(names(), (std::vector<std::string>{atPeer, atNew}));

  // Silent at the old address for longer than the ageing time: that entry
  // is gone, the new one answers on.
  for (int i = 0; i < NODE_TIMEOUT_SECONDS; ++i) {
    clock.Advance(1);
    Announce(moved, Ns().addr2, "Peer Rack", 0x01);
    Discover();
  }
  EXPECT_EQ(names(), std::vector<std::string>{atNew});
  EXPECT_EQ(namedTo(), std::vector<uint32_t>{Ip(Ns().addr2)});
  EXPECT_EQ(mNode->mArtNetNode->node_list->length, 1);

  // Silent everywhere: nothing left to send to by name, nothing listed.
  clock.Advance(NODE_TIMEOUT_SECONDS + 1);
  EXPECT_TRUE(namedTo().empty());
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(mNode->mArtNetNode->node_list->length, 0);
}

// Unicast to the subscribers of universe 1: the peer and 10.99.0.3 list it,
// a third node (put in the list directly: replies from loopback are
// dropped) lists universe 2. The engine's clock is stepped.
TEST_F(SenderTest, SubscribersGetEachFrameAsTheListIsNow) {
  beamtest::FakeClock clock;
  UdpSocket second(false, Ns().addr2, 7001);
  UdpSocket secondArtNet(false, Ns().addr2, 6454);
  const uint8_t frame[512] = {0x5A};
  auto toSubscribers = [&](bool expectSent) {
    mDmxTo.clear();
    EXPECT_EQ(mPort->SendDMXDataToSubscribers(frame, 512), expectSent);
    return mDmxTo;
  };
  EXPECT_TRUE(toSubscribers(false).empty()) << "nobody listed: nothing goes out";
  artnet_packet_s loop{};
  std::vector<uint8_t> reply = ArtPollReply("127.0.0.2", "Loop", 0x02);
  std::memcpy(loop.data, reply.data(), reply.size());
  loop.length = int32_t(reply.size());
  loop.from = Ip("127.0.0.2");
  ASSERT_EQ(artnet_nl_update(mNode->mArtNetNode->node_list, &loop), ARTNET_OK);
  EXPECT_TRUE(toSubscribers(false).empty()) << "a node on another universe is no subscriber";

  Announce(mPeer, Ns().peerAddr, "Peer", 0x01);
  Announce(second, Ns().addr2, "Second", 0x01);
  Discover();
  mPeerArtNet.Drain(50);
  EXPECT_EQ(toSubscribers(true), (std::vector<uint32_t>{Ip(Ns().peerAddr), Ip(Ns().addr2)}));
  for (UdpSocket *node : {&mPeerArtNet, &secondArtNet}) {
    std::vector<uint8_t> got;
    ASSERT_TRUE(node->Receive(got));
    EXPECT_EQ(got.size(), 530u);
    EXPECT_EQ(got[14], 0x01);
    EXPECT_EQ(got[18], 0x5A);
  }
  mDmxTo.clear();
  EXPECT_TRUE(mPort->SendDMXData(frame, 512)) << "other instances on the node still broadcast";
  EXPECT_EQ(mDmxTo, std::vector<uint32_t>{Ip(Ns().bcast)});

  // The peer falls silent past the ageing time while 10.99.0.3 answers on:
  // the next frame goes to 10.99.0.3 alone; back again, the peer gets the next.
  for (int i = 0; i <= NODE_TIMEOUT_SECONDS; ++i) {
    clock.Advance(1);
    Announce(second, Ns().addr2, "Second", 0x01);
    Discover();
  }
  EXPECT_EQ(toSubscribers(true), std::vector<uint32_t>{Ip(Ns().addr2)});
  Announce(mPeer, Ns().peerAddr, "Peer", 0x01);
  Discover();
  EXPECT_EQ(toSubscribers(true), (std::vector<uint32_t>{Ip(Ns().addr2), Ip(Ns().peerAddr)}));
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SenderTest, IterationWalksDiscoveredNodesWithBoundedNames) {
  uint8_t ip[4];
  uint16_t subnet = 0;
  uint8_t ports[4], enable[4];
  char name[256];
  EXPECT_FALSE(mPort->StartIteratingDiscoveredNodes(ip, &subnet, ports, enable, name));

  UdpSocket second(false, Ns().addr2, 7001);
  Announce(mPeer, Ns().peerAddr, "first", 0x21);
  Discover();
  Announce(second, Ns().addr2, std::string(64, 'x'), 0x05); // long name without a terminator
  Discover();

  ASSERT_TRUE(mPort->StartIteratingDiscoveredNodes(ip, &subnet, ports, enable, name));
  EXPECT_EQ(std::memcmp(ip, "\x0a\x63\x00\x02", 4), 0);
  EXPECT_EQ(subnet, 0x0002);
  EXPECT_EQ(ports[0], 0x21);
  EXPECT_EQ(enable[0], 0x80);
  EXPECT_STREQ(name, "first");
  std::memset(name, 'Z', sizeof name);
  ASSERT_TRUE(mPort->ContinueIteratingDiscoveredNodes(ip, &subnet, ports, enable, name));
  EXPECT_EQ(std::string(name), std::string(64, 'x'));
  EXPECT_FALSE(mPort->ContinueIteratingDiscoveredNodes(ip, &subnet, ports, enable, name));
  EXPECT_FALSE(mPort->ContinueIteratingDiscoveredNodes(ip, &subnet, ports, enable, name));

  // Named sending matches the full 64-byte name.
  const uint8_t frame[1] = {1};
  mPort->SendDMXDataToNamedNode(std::string(64, 'x').c_str(), frame, 1);
  EXPECT_EQ(mDmxTo, std::vector<uint32_t>{Ip(Ns().addr2)});

  // Polling goes out as a broadcast ArtPoll.
  UdpSocket anyPeer(true, "", 6454); // broadcasts reach wildcard sockets only
  mPort->PollNetworkForDevices();
  std::vector<uint8_t> poll;
  ASSERT_TRUE(anyPeer.Receive(poll));
  EXPECT_EQ(poll.size(), 14u);
  EXPECT_EQ(poll[12], 0x02);
}

TEST_F(SenderTest, InactiveSlotsDoNothing) {
  CArtNetPort idle;
  uint8_t ip[4], ports[4], enable[4];
  uint16_t subnet;
  char name[256];
  const uint8_t frame[1] = {1};
  idle.SendDMXData(frame, 1);
  idle.SendDMXDataToNamedNode("x", frame, 1);
  idle.PollNetworkForDevices();
  idle.Service();
  EXPECT_FALSE(idle.StartIteratingDiscoveredNodes(ip, &subnet, ports, enable, name));
  EXPECT_FALSE(idle.ContinueIteratingDiscoveredNodes(ip, &subnet, ports, enable, name));
  EXPECT_TRUE(mDmxTo.empty());
}

} // namespace
