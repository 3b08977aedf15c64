// Beamcatch's identity, its node's life through input changes, and node
// sharing between instances, through the stand-in host and real datagrams.
#include "fixture.h"

#include "support/actor_strings.h"

#include <cstring>

namespace recvtest {
namespace {

using beamtest::Ns;
using beamtest::UdpSocket;

TEST_F(BeamcatchTest, IdentityPropertyTableAndHelp) {
  const ActorInfo &id = mPlugin->Identity();
  EXPECT_EQ(id.mActorClass, FourCharCode("comm"));
  EXPECT_EQ(id.mActorID, 0x41724E52u);
  EXPECT_EQ(id.mHostWord, 256u);
  EXPECT_STREQ(id.mActorName, "Beamcatch");
  EXPECT_EQ(id.mPropertyGetPopupMenuInfo, nullptr);
  EXPECT_EQ(mPlugin->DefinitionString(), hosttest::kReceiverDefinition);

  CInstance *inst = mHost.CreateInstance(*mPlugin);
  const auto &help = hosttest::kReceiverHelp;
  EXPECT_EQ(inst->Help(kPropertyTypeActor, 0), help[0]);
  for (uint16_t i = 1; i <= 4; ++i) EXPECT_EQ(inst->Help(kPropertyTypeInput, i), help[i]) << "input " << i;
  for (uint16_t o = 1; o <= 5; ++o) EXPECT_EQ(inst->Help(kPropertyTypeOutput, o), help[4 + o]) << "output " << o;
  for (uint16_t o : {6, 7, 100, 517, 65535}) EXPECT_EQ(inst->Help(kPropertyTypeOutput, o), help[10]) << "output " << o;
  EXPECT_EQ(inst->Help(kPropertyTypeOutput, 9, 12), std::string(help[10], 11));
  EXPECT_TRUE(AssertionTexts().empty());
}

TEST_F(BeamcatchTest, FirstServiceMessageBuildsTheNodeAndUniverseChangesRebuildIt) {
  CInstance *inst = Start(0x23, Ns().addr);
  EXPECT_EQ(Int(inst, kOutActive), 0);
  Service();
  EXPECT_EQ(Int(inst, kOutActive), 1);
  EXPECT_EQ(Text(inst, kOutIntfAddr), Ns().addr);
  EXPECT_EQ(Int(inst, kOutSubnet), 2);
  EXPECT_EQ(Int(inst, kOutUniverse), 3);

  // The change drops the node at once; the next message builds the new one.
  inst->SetInputInt(kInUniverse, 0x24);
  EXPECT_EQ(Text(inst, kOutIntfAddr), "");
  Service();
  EXPECT_EQ(Int(inst, kOutActive), 1);
  EXPECT_EQ(Text(inst, kOutIntfAddr), Ns().addr);
  EXPECT_EQ(Int(inst, kOutSubnet), 2);
  EXPECT_EQ(Int(inst, kOutUniverse), 4);

  Send(0x23, {11});
  Send(0x24, {22});
  Deliver();
  EXPECT_EQ(Fired(inst), 1u);
  EXPECT_EQ(Int(inst, kOutChan0), 22);

  inst->SetInputInt(kInUniverse, 255);
  Service();
  EXPECT_EQ(Int(inst, kOutActive), 1);
  EXPECT_EQ(Int(inst, kOutSubnet), 15);
  EXPECT_EQ(Int(inst, kOutUniverse), 15);
  // Above 255 the Net follows; the outputs still show sub-net and universe.
  inst->SetInputInt(kInUniverse, 0x123);
  Service();
  EXPECT_EQ(Int(inst, kOutSubnet), 2);
  EXPECT_EQ(Int(inst, kOutUniverse), 3);
  EXPECT_TRUE(AssertionTexts().empty());
}

// Universe 300 is Net 1, sub-net 2, universe 12: a plain sender's 1:2:12
// reaches it, the same SubUni on another Net does not, and its poll reply
// carries the Net.
TEST_F(BeamcatchTest, UniverseAbove255ReceivesOnItsNet) {
  UdpSocket poller(true);
  CInstance *inst = Start(300, Ns().addr, "1-2");
  Service();
  ASSERT_EQ(Int(inst, kOutActive), 1);
  EXPECT_EQ(Int(inst, kOutSubnet), 2);
  EXPECT_EQ(Int(inst, kOutUniverse), 12);

  Send(0x002C, {1, 1}); // Net 0
  Send(0x022C, {2, 2}); // Net 2
  Send(0x812C, {3, 3}); // bit 7 of the Net byte: no Port-Address
  Send(0x012C, {40, 41});
  Deliver();
  EXPECT_EQ(Fired(inst), 1u);
  EXPECT_EQ(ChannelLevels(inst), (std::vector<int32_t>{40, 41}));

  poller.Drain(50);
  poller.SendTo(Ns().addr, ArtPoll());
  Service(2);
  bool replied = false;
  for (const auto &d : poller.Drain(200)) {
    if (d.size() < 239 || d[8] != 0x00 || d[9] != 0x21) continue;
    replied = true;
    EXPECT_EQ(d[18], 1);     // NetSwitch
    EXPECT_EQ(d[19], 2);     // SubSwitch
    EXPECT_EQ(d[190], 0x2C); // SwOut[0]
  }
  EXPECT_TRUE(replied);
  EXPECT_TRUE(AssertionTexts().empty());
}

// Values outside 0..32767 take the nearest end, never another universe by wrapping.
TEST_F(BeamcatchTest, OutOfRangeUniversesTakeTheNearestEnd) {
  const struct {
    int32_t input;
    uint16_t portAddress;
  } cases[] = {{-1, 0x0000},    {-300, 0x0000},      {INT32_MIN, 0x0000}, {32767, 0x7FFF},
               {32768, 0x7FFF}, {65536 + 3, 0x7FFF}, {INT32_MAX, 0x7FFF}};
  CInstance *inst = Start(0, Ns().addr, "1");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    inst->SetInputInt(kInUniverse, c.input);
    Service();
    ASSERT_EQ(Int(inst, kOutActive), 1);
    EXPECT_EQ(Int(inst, kOutSubnet), (c.portAddress >> 4) & 0x0F);
    EXPECT_EQ(Int(inst, kOutUniverse), c.portAddress & 0x0F);
    const uint32_t before = Fired(inst);
    Send(c.portAddress, {uint8_t(c.input & 0x7F)});
    const uint16_t wrapped = uint16_t(c.input) & 0x7FFF; // where a wrap would have put it
    if (wrapped != c.portAddress) Send(wrapped, {99});
    Deliver();
    EXPECT_EQ(Fired(inst), before + 1);
    EXPECT_EQ(ChannelLevels(inst), std::vector<int32_t>{c.input & 0x7F});
  }
  EXPECT_TRUE(AssertionTexts().empty());
}

// The short and long names in the ArtPollReply this node sends the peer.
struct PollReplyNames {
  std::string mShort;
  std::string mLong;
};

PollReplyNames ReadNames(UdpSocket &peer) {
  PollReplyNames names;
  std::vector<uint8_t> d;
  uint32_t from = 0;
  while (peer.Receive(d, &from, 50)) {
    if (d.size() < 108 || d[8] != 0x00 || d[9] != 0x21 || from != beamtest::Ip(Ns().addr)) continue;
    names.mShort.assign(reinterpret_cast<const char *>(&d[26]), strnlen(reinterpret_cast<const char *>(&d[26]), 18));
    names.mLong.assign(reinterpret_cast<const char *>(&d[44]), strnlen(reinterpret_cast<const char *>(&d[44]), 64));
  }
  return names;
}

class NodeNameTest : public BeamcatchTest {
protected:
  // The node answers the peer's ArtPoll while it is serviced.
  PollReplyNames AskForNames(UdpSocket &peer) {
    peer.Drain(30);
    peer.SendTo(Ns().addr, ArtPoll());
    peer.Flush(Ns().addr);
    Service();
    return ReadNames(peer);
  }
};

TEST_F(NodeNameTest, NodeNameNamesTheNodeCutTo17Characters) {
  UdpSocket peerArtNet(true, "", 6454);
  CInstance *inst = Start(1, Ns().addr);
  Service();
  PollReplyNames names = AskForNames(peerArtNet);
  EXPECT_EQ(names.mShort, "corv-recv");
  EXPECT_EQ(names.mLong, "Corvala Beamcatch");

  const std::string thirty = "Stage Left Dimmer Rack Number 7";
  ASSERT_GE(thirty.size(), 30u);
  inst->SetInputText(kInNodeName, thirty.c_str());
  Service();
  names = AskForNames(peerArtNet);
  EXPECT_EQ(names.mShort, thirty.substr(0, 17));
  EXPECT_EQ(names.mLong, thirty.substr(0, 17));

  // A name Value without text keeps the name; it is never looked into.
  inst->SetInput(kInNodeName, CStoredValue::Text(nullptr));
  Service();
  inst->SetInput(kInNodeName, CStoredValue::Int(0x1234));
  Service();
  EXPECT_EQ(Int(inst, kOutActive), 1);
  EXPECT_EQ(AskForNames(peerArtNet).mLong, thirty.substr(0, 17));

  // The name also survives deactivation.
  mHost.Deactivate(*inst);
  inst->SetInput(kInNodeName, CStoredValue::Text(nullptr));
  mHost.Activate(*inst);
  Service();
  EXPECT_EQ(AskForNames(peerArtNet).mShort, thirty.substr(0, 17));
  EXPECT_TRUE(AssertionTexts().empty());
}

TEST_F(BeamcatchTest, BadInterfaceLeavesTheNodeInactiveWithOneEngineReport) {
  struct Case {
    std::string mAddress;
    std::string mReport; // what the engine logs
  };
  const std::string tooLong(300, '7');
  const std::vector<Case> cases = {
      {"stage", "IP conversion from stage failed"},
      {"10.0.0.300", "IP conversion from 10.0.0.300 failed"},
      {tooLong, "IP conversion from " + tooLong.substr(0, 255) + " failed"},
      {"10.99.0.77", "Cannot find ip 10.99.0.77"},
  };
  CInstance *inst = Start(5, Ns().addr);
  Service();
  ASSERT_EQ(Int(inst, kOutActive), 1);
  for (const Case &c : cases) {
    SystemLog().clear();
    inst->SetInputText(kInIntfAddr, c.mAddress.c_str());
    Service(5); // a failed build is not retried
    EXPECT_EQ(Int(inst, kOutActive), 0) << c.mAddress;
    EXPECT_EQ(Text(inst, kOutIntfAddr), "") << c.mAddress;
    EXPECT_EQ(SystemLog(), std::vector<std::string>{"artnet error: " + c.mReport}) << c.mAddress.size();
  }

  // A good address builds the node at the next message, and it receives.
  inst->SetInputText(kInIntfAddr, Ns().addr2.c_str());
  Service();
  EXPECT_EQ(Int(inst, kOutActive), 1);
  EXPECT_EQ(Text(inst, kOutIntfAddr), Ns().addr2);
  Send(5, {99});
  Deliver();
  EXPECT_EQ(Int(inst, kOutChan0), 99);

  // An address Value without text means the first interface.
  for (auto noText : kValuesWithoutText) {
    inst->SetInputText(kInIntfAddr, "10.0.0.300");
    Service();
    ASSERT_EQ(Int(inst, kOutActive), 0);
    inst->SetInput(kInIntfAddr, noText());
    Service();
    EXPECT_EQ(Int(inst, kOutActive), 1);
    EXPECT_EQ(Text(inst, kOutIntfAddr), Ns().addr);
  }
  EXPECT_TRUE(AssertionTexts().empty());
}

TEST_F(BeamcatchTest, TwoInstancesShareNodeAndPortAndOneLeavingKeepsTheOther) {
  const int socketsBefore = OpenSockets();
  CInstance *a = Start(0x11, Ns().addr, "1-2");
  CInstance *b = Start(0x11, Ns().addr, "2-3");
  Service();
  ASSERT_EQ(Int(a, kOutActive), 1);
  ASSERT_EQ(Int(b, kOutActive), 1);
  EXPECT_EQ(OpenSockets(), socketsBefore + beamtest::kSocketsPerNode); // one node
  Send(0x11, {10, 20, 30});
  Deliver();
  EXPECT_EQ(ChannelLevels(a), (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(ChannelLevels(b), (std::vector<int32_t>{20, 30}));
  EXPECT_EQ(Fired(a), 1u);
  EXPECT_EQ(Fired(b), 1u);

  mHost.Deactivate(*a);
  EXPECT_EQ(mHost.ReceiverCount(), 1u);
  Send(0x11, {11, 21, 31});
  Deliver();
  EXPECT_EQ(ChannelLevels(b), (std::vector<int32_t>{21, 31}));
  EXPECT_EQ(Fired(b), 2u);
  EXPECT_EQ(ChannelLevels(a), (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(Fired(a), 1u);

  // A third instance on another universe of the same node receives too.
  CInstance *c = Start(0x12, Ns().addr);
  Service();
  Send(0x12, {5});
  Deliver();
  EXPECT_EQ(Int(c, kOutChan0), 5);
  EXPECT_EQ(Fired(b), 2u);
  EXPECT_EQ(OpenSockets(), socketsBefore + beamtest::kSocketsPerNode);

  // The last instance to go takes the node with it.
  mHost.Deactivate(*b);
  mHost.Deactivate(*c);
  EXPECT_EQ(OpenSockets(), socketsBefore);
  EXPECT_TRUE(AssertionTexts().empty());
}

TEST_F(BeamcatchTest, ReactivationRegistersAgainAndRebuildsFromTheInputs) {
  CInstance *inst = Start(7, Ns().addr, "3");
  Service();
  EXPECT_EQ(mHost.ReceiverCount(), 1u);
  mHost.Deactivate(*inst);
  EXPECT_EQ(mHost.ReceiverCount(), 0u);
  EXPECT_EQ(Text(inst, kOutIntfAddr), "");
  // While inactive, nothing listens.
  Send(7, {1, 2, 3});
  mPeer.Flush(Ns().addr);
  Service(2);
  EXPECT_EQ(Fired(inst), 0u);

  mHost.Activate(*inst);
  EXPECT_EQ(mHost.ReceiverCount(), 1u);
  Service();
  EXPECT_EQ(Int(inst, kOutActive), 1);
  EXPECT_EQ(Text(inst, kOutIntfAddr), Ns().addr);
  EXPECT_EQ(ChannelNames(inst), std::vector<std::string>{"chan 3"});
  Send(7, {1, 2, 3});
  Deliver();
  EXPECT_EQ(Int(inst, kOutChan0), 3);
  EXPECT_EQ(Fired(inst), 1u);
  EXPECT_TRUE(AssertionTexts().empty());
}

TEST_F(BeamcatchTest, ActivationTwiceInARowLeaksNeitherReceiverNorPort) {
  const int socketsBefore = OpenSockets();
  CInstance *inst = Start(7, Ns().addr, "3");
  Service();
  ASSERT_EQ(OpenSockets(), socketsBefore + beamtest::kSocketsPerNode);
  {
    CHost::CCallScope scope(mHost);
    inst->Info().mActivateActor(&mHost.Parameters(), &inst->Info(), 1);
  }
  EXPECT_EQ(mHost.ReceiverCount(), 1u);
  EXPECT_EQ(OpenSockets(), socketsBefore);
  mHost.Deactivate(*inst);
  EXPECT_EQ(mHost.ReceiverCount(), 0u);
  EXPECT_TRUE(AssertionTexts().empty());
}

TEST_F(BeamcatchTest, RebuildOntoASlotThatHoldsFramesShowsThemAtOnce) {
  CInstance *first = Start(3, Ns().addr, "1-3");
  Service();
  Send(3, {7, 8, 9});
  Deliver();
  ASSERT_EQ(ChannelLevels(first), (std::vector<int32_t>{7, 8, 9}));

  // The second instance's first message claims the same slot and shows its
  // frame in that same message, without a packet of its own.
  CInstance *second = Start(3, Ns().addr, "2,3");
  Service();
  EXPECT_EQ(ChannelLevels(second), (std::vector<int32_t>{8, 9}));
  EXPECT_EQ(Fired(second), 1u);
  Service(3);
  EXPECT_EQ(Fired(second), 1u);

  // A fresh slot shows nothing until its first frame.
  CInstance *fresh = Start(4, Ns().addr, "1");
  Service(3);
  EXPECT_EQ(Int(fresh, kOutActive), 1);
  EXPECT_EQ(Fired(fresh), 0u);
  EXPECT_EQ(fresh->Output(kOutChan0)->mSetCount, 0u);
  EXPECT_TRUE(AssertionTexts().empty());
}

} // namespace
} // namespace recvtest
