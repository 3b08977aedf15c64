// ArtSync on the receiving side of the shared node: frames held until their
// source's ArtSync, shown at the next host tick, the 4 s fallback on the
// engine's clock. Real datagrams from the peer and from 10.99.0.3.
#include "fixture.h"

#include <cstring>

namespace {

using beamtest::ArtDmx;
using beamtest::FakeClock;
using beamtest::Ip;
using beamtest::Ns;
using beamtest::UdpSocket;

// ArtSync as a sender writes it: the header and two zero Aux bytes.
std::vector<uint8_t> ArtSync() { return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x52, 0, 14, 0, 0}; }

// Two universes of one node and one of a node on another sub-net of the same
// interface, fed by a source on the peer and another on 10.99.0.3.
class SyncReceiveTest : public beamtest::NodesTest {
protected:
  void SetUp() override {
    for (uint16_t universe : {3, 4, 0x13}) {
      mPorts.push_back(
          mManager.CreateArtNetPortWithParams(&mParams, CArtNetNode::kReceiveNode, Ns().addr, universe, ""));
      ASSERT_NE(mPorts.back(), nullptr);
    }
    mPorts[0]->GetNode()->ReadDMXData(); // the start-up traffic
  }
  // Sends, waits until the node has the datagrams, and reads them.
  void Deliver(UdpSocket &from, const std::vector<std::vector<uint8_t>> &datagrams) {
    for (const auto &d : datagrams) from.SendTo(Ns().addr, d);
    from.Flush(Ns().addr);
    mPorts[0]->GetNode()->ReadDMXData();
  }
  // The first service message of the next host tick.
  void NextTick() { mManager.BeginServiceMessage(mMark, ++mNowMs); }
  std::vector<int32_t> Counts() const {
    std::vector<int32_t> counts;
    for (const CArtNetPort *port : mPorts) counts.push_back(port->mDMXDataCount);
    return counts;
  }
  std::vector<uint8_t> Levels() const {
    std::vector<uint8_t> levels;
    for (const CArtNetPort *port : mPorts) levels.push_back(port->mDMXData[0]);
    return levels;
  }
  // One frame on each universe with the given level, then (if asked) ArtSync.
  void Frames(UdpSocket &from, uint8_t level, bool sync) {
    std::vector<std::vector<uint8_t>> datagrams;
    for (uint16_t universe : {3, 4, 0x13}) datagrams.push_back(ArtDmx(universe, {level}));
    if (sync) datagrams.push_back(ArtSync());
    Deliver(from, datagrams);
  }
  // Puts every port in sync mode, showing level 1.
  void EnterSyncMode() {
    const std::vector<int32_t> before = Counts();
    Frames(mPeer, 1, true);
    for (size_t i = 0; i < mPorts.size(); ++i) {
      EXPECT_EQ(mPorts[i]->mDMXDataCount, before[i] + 1) << "before any ArtSync frames show as they come";
      EXPECT_EQ(mPorts[i]->mDMXData[0], 1);
      EXPECT_TRUE(mPorts[i]->InSyncMode());
    }
  }

  FakeClock mClock;
  CArtNetManager mManager;
  std::vector<CArtNetPort *> mPorts;
  uint32_t mMark = 0;
  uint32_t mNowMs = 5000;
  UdpSocket mPeer{true, "", 7000};
  UdpSocket mOther{false, Ns().addr2, 7001};
};

TEST_F(SyncReceiveTest, SyncedFramesOfEveryUniverseShowTogetherAtTheNextTick) {
  EnterSyncMode();
  Frames(mPeer, 2, false);
  NextTick();
  EXPECT_EQ(Counts(), (std::vector<int32_t>{1, 1, 1})) << "held until the ArtSync";
  EXPECT_EQ(Levels(), (std::vector<uint8_t>{1, 1, 1}));

  Deliver(mPeer, {ArtSync()});
  EXPECT_EQ(Counts(), (std::vector<int32_t>{1, 1, 1})) << "shown at the tick, not within one";
  NextTick();
  EXPECT_EQ(Counts(), (std::vector<int32_t>{2, 2, 2}));
  EXPECT_EQ(Levels(), (std::vector<uint8_t>{2, 2, 2}));

  // Frames that stop: the last synced frame stays, tick after tick.
  for (int i = 0; i < 3; ++i) NextTick();
  EXPECT_EQ(Counts(), (std::vector<int32_t>{2, 2, 2}));
  // Frames after the ArtSync belong to the next one.
  Frames(mPeer, 3, true);
  Frames(mPeer, 4, false);
  NextTick();
  EXPECT_EQ(Levels(), (std::vector<uint8_t>{3, 3, 3}));
  EXPECT_EQ(Counts(), (std::vector<int32_t>{3, 3, 3}));
  EXPECT_TRUE(beamtest::Reports().empty());
}

TEST_F(SyncReceiveTest, FloodOfSyncShowsEachFrameOnceAtMostOncePerTick) {
  EnterSyncMode();
  std::vector<std::vector<uint8_t>> flood(200, ArtSync());
  Frames(mPeer, 2, false);
  Deliver(mPeer, flood);
  NextTick();
  EXPECT_EQ(Counts(), (std::vector<int32_t>{2, 2, 2}));
  Deliver(mPeer, flood);
  NextTick();
  NextTick();
  EXPECT_EQ(Counts(), (std::vector<int32_t>{2, 2, 2})) << "no frame shown twice";
  // Two synced frames within one tick: the newer one shows, once.
  Frames(mPeer, 3, true);
  Frames(mPeer, 4, true);
  NextTick();
  EXPECT_EQ(Counts(), (std::vector<int32_t>{3, 3, 3}));
  EXPECT_EQ(Levels(), (std::vector<uint8_t>{4, 4, 4}));
}

TEST_F(SyncReceiveTest, FallsBackAfterFourSecondsWithoutSync) {
  EnterSyncMode();
  mClock.Advance(4);
  Frames(mPeer, 2, false);
  NextTick();
  EXPECT_EQ(Counts(), (std::vector<int32_t>{1, 1, 1})) << "4 s is still in sync mode";
  mClock.Advance(1);
  Frames(mPeer, 3, false);
  EXPECT_EQ(Counts(), (std::vector<int32_t>{2, 2, 2})) << "past 4 s the frame shows as it comes";
  EXPECT_EQ(Levels(), (std::vector<uint8_t>{3, 3, 3}));
  for (const CArtNetPort *port : mPorts) EXPECT_FALSE(port->InSyncMode());
  NextTick();
  EXPECT_EQ(Counts(), (std::vector<int32_t>{2, 2, 2})) << "the held frame, older, is not shown after it";
}

TEST_F(SyncReceiveTest, SyncFromAnotherAddressOrBadSyncIsIgnored) {
  std::vector<uint8_t> shortSync = ArtSync();
  shortSync.pop_back();
  std::vector<uint8_t> oldSync = ArtSync();
  oldSync[11] = 13;
  // Before sync mode: none of these starts it.
  Frames(mPeer, 1, false);
  Deliver(mOther, {ArtSync()});
  Deliver(mPeer, {shortSync, oldSync});
  for (const CArtNetPort *port : mPorts) EXPECT_FALSE(port->InSyncMode());

  // In sync mode: none of these shows a held frame.
  EnterSyncMode();
  Frames(mPeer, 2, false);
  Deliver(mOther, {ArtSync()});
  Deliver(mPeer, {shortSync, oldSync});
  NextTick();
  EXPECT_EQ(Counts(), (std::vector<int32_t>{2, 2, 2}));
  EXPECT_EQ(Levels(), (std::vector<uint8_t>{1, 1, 1}));
  Deliver(mPeer, {ArtSync()});
  NextTick();
  EXPECT_EQ(Levels(), (std::vector<uint8_t>{2, 2, 2}));
}

TEST_F(SyncReceiveTest, MergingTwoSourcesIgnoresSync) {
  EnterSyncMode();
  // A second source: the ports merge, frames show as they come again.
  Frames(mOther, 5, false);
  EXPECT_EQ(Counts(), (std::vector<int32_t>{2, 2, 2}));
  EXPECT_EQ(Levels(), (std::vector<uint8_t>{5, 5, 5}));
  for (const CArtNetPort *port : mPorts) EXPECT_FALSE(port->InSyncMode());
  for (UdpSocket *source : {&mPeer, &mOther}) Deliver(*source, {ArtSync()});
  for (const CArtNetPort *port : mPorts) EXPECT_FALSE(port->InSyncMode());
  Frames(mPeer, 7, false);
  EXPECT_EQ(Counts(), (std::vector<int32_t>{3, 3, 3}));
  EXPECT_EQ(Levels(), (std::vector<uint8_t>{7, 7, 7})) << "HTP of 7 and 5";
}

TEST(HostTick, BeginsWhenTheTimeMovesOrAnInstanceComesAgain) {
  CHostTick tick;
  uint32_t a = 0, b = 0;
  const struct {
    uint32_t *instance;
    uint32_t now;
    bool fresh;
  } steps[] = {
      {&a, 10, true},  {&b, 10, false}, // one tick, two instances
      {&a, 11, true},  {&b, 11, false}, // the time moved
      {&a, 11, true},  {&b, 11, false}, // a served again at the same time
      {&b, 11, true},                   // b again, a not served in between
      {&a, 11, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(tick.Begin(*steps[i].instance, steps[i].now), steps[i].fresh) << "step " << i;
}

} // namespace
