// Beamcast's sync input and the subscriber destination: the order of ArtDmx
// and ArtSync on the wire, tick by tick, and unicast to the nodes that list
// the universe. The host clock is stepped; datagrams are real.
#include "fixture.h"

#include <arpa/inet.h>

namespace {

using namespace beamtest;
using corvala::CInstance;

constexpr int kNoneMs = 30; // how long to wait for a datagram that should not come

class SyncTest : public SendActorTest {
protected:
  CInstance &Synced(int universe, bool sync = true, const std::string &intf = Ns().addr, const char *nodeName = "") {
    CInstance *inst = mHost.CreateInstance(*mPlugin);
    inst->SetInputText(kInNodeName, nodeName);
    inst->SetInputInt(kInUniverse, universe);
    inst->SetInputText(kInIntfAddr, intf.c_str());
    inst->SetInputFloat(kInUpdate, 0.0f);
    inst->SetInputBool(kInSync, sync);
    mHost.Activate(*inst);
    return *inst;
  }
  // What the socket caught, in order: D for ArtDmx, S for ArtSync, each
  // with its source's last address byte ("D1S1").
  static std::string Kinds(UdpSocket &socket, int waitMs = kSettleMs) {
    std::string kinds;
    std::vector<uint8_t> d;
    uint32_t from = 0;
    while (socket.Receive(d, &from, waitMs)) {
      char kind = IsOpcode(d, 0x5000) ? 'D' : IsOpcode(d, 0x5200) && d.size() == 14 ? 'S' : 0;
      if (kind == 0) continue;
      kinds += kind;
      kinds += std::to_string(ntohl(from) & 0xFF);
      waitMs = kNoneMs;
    }
    return kinds;
  }
  // One host tick at t.
  void Tick(uint32_t t) {
    At(t);
    Service();
  }
};

TEST_F(SyncTest, ThreeSyncedInstancesGiveThreeFramesThenOneSync) {
  // Two sub-nets: two nodes on one interface, which share one ArtSync.
  At(200000);
  std::vector<CInstance *> insts;
  for (int universe : {1, 2, 0x12}) insts.push_back(&Synced(universe));
  Service();
  Kinds(mBroadcasts);

  for (CInstance *inst : insts) inst->SetInputText(kInRawDMX, "11");
  Tick(200001);
  EXPECT_EQ(Kinds(mBroadcasts), "D1D1D1S1");
  Tick(200002);
  EXPECT_EQ(Kinds(mBroadcasts, kNoneMs), "") << "a tick without frames sends no ArtSync";
  Tick(200002);
  EXPECT_EQ(Kinds(mBroadcasts, kNoneMs), "") << "nor one at the same time";

  // The keep-alive's repeats are frames like any other.
  Tick(201001);
  Tick(201002);
  EXPECT_EQ(Kinds(mBroadcasts), "D1D1D1S1");
  // A host that serves twice in one millisecond: an instance served again
  // starts the next tick.
  insts[0]->SetInputText(kInRawDMX, "22");
  Tick(201002);
  EXPECT_EQ(Kinds(mBroadcasts), "D1S1");
}

TEST_F(SyncTest, OnlyTicksWithSyncedFramesAndOneSyncPerInterfaceAddress) {
  At(200000);
  CInstance &plain = Synced(1, false);
  CInstance &first = Synced(2, true);
  CInstance &second = Synced(3, true, Ns().addr2);
  Service();
  Kinds(mBroadcasts);

  plain.SetInputText(kInRawDMX, "01");
  Tick(200001);
  EXPECT_EQ(Kinds(mBroadcasts), "D1") << "sync off: no ArtSync";
  first.SetInputText(kInRawDMX, "02");
  second.SetInputText(kInRawDMX, "03");
  Tick(200002);
  EXPECT_EQ(Kinds(mBroadcasts), "D1D3S1S3");

  // Turned off: receivers keep the address in sync mode, so its frames
  // still end with an ArtSync; then on again.
  first.SetInputBool(kInSync, false);
  first.SetInputText(kInRawDMX, "04");
  Tick(200003);
  EXPECT_EQ(Kinds(mBroadcasts), "D1S1");
  first.SetInputBool(kInSync, true);
  first.SetInputText(kInRawDMX, "05");
  Tick(200004);
  EXPECT_EQ(Kinds(mBroadcasts), "D1S1");
}

// Receivers take sync mode by the sender's address: beside a synced
// universe, one without sync at 44 frames a second has each frame closed by
// an ArtSync, so it shows at 44 frames a second, not at the other's pace.
TEST_F(SyncTest, AUniverseWithoutSyncKeepsItsRateBesideASyncedOne) {
  At(300000);
  CInstance &synced = Synced(1, true);
  CInstance &plain = Synced(2, false);
  Service();
  Kinds(mBroadcasts);
  synced.SetInputText(kInRawDMX, "01");
  Tick(300001);
  EXPECT_EQ(Kinds(mBroadcasts), "D1S1");

  std::string expected;
  for (uint32_t k = 1; k <= 43; ++k) { // 22 ms apart, inside the synced one's keep-alive second
    plain.SetInputText(kInRawDMX, k % 2 ? "10" : "20");
    Tick(300001 + 22 * k);
    expected += "D1S1";
  }
  EXPECT_EQ(Kinds(mBroadcasts), expected);
}

// The last instance on the interface goes in the tick that sent its frame:
// the ArtSync it owes goes out before its node closes.
TEST_F(SyncTest, TheLastPageClosingSendsTheArtSyncItOwes) {
  At(300000);
  CInstance &only = Synced(1, true);
  Service();
  Kinds(mBroadcasts);
  only.SetInputText(kInRawDMX, "01");
  mHost.Deactivate(only);
  EXPECT_EQ(Kinds(mBroadcasts), "D1S1");
}

// The peer lists universe 1; a node on 10.99.0.3 lists universe 2.
TEST_F(SyncTest, SubscribersGetUnicastAndNothingGoesOutWithoutThem) {
  UdpSocket local(false, Ns().addr2, 7001);
  At(200000);
  CInstance &inst = Synced(1, true, Ns().addr, "*");
  Service();
  Kinds(mBroadcasts);
  inst.SetInputText(kInRawDMX, "01");
  Tick(200001);
  EXPECT_EQ(Kinds(mBroadcasts, kNoneMs), "") << "nobody lists the universe: no frame and no ArtSync";
  EXPECT_TRUE(Frames(mUnicasts, kNoneMs).empty());

  mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, "Peer", 0, {1}));
  local.SendTo(Ns().addr, PollReply(Ns().addr2, "Local", 0, {2}));
  mBroadcasts.Flush(Ns().addr);
  local.Flush(Ns().addr);
  Tick(200600); // the next poll reads the replies
  Kinds(mBroadcasts, kNoneMs);
  inst.SetInputText(kInRawDMX, "02");
  auto frames = Frames(mUnicasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, Frame({2}));
  Tick(200601);
  EXPECT_EQ(Kinds(mBroadcasts), "S1") << "the frame went by unicast, its ArtSync to all";
}

} // namespace
