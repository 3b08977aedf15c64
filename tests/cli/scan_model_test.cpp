// The scan's table on a stepped clock: rates, silence, nodes, hints, and the
// limits that keep a flood of universes within bounds.
#include "cli/views/scan_model.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using corvala::CScanModel;
using corvala::CScanNode;
using corvala::CScanSnapshot;
using corvala::CScanSourceRow;

// inet_addr gives the address in network byte order, so these values compare directly with the
// addresses the snapshot reports.
uint32_t Addr(const char *dotted) { return inet_addr(dotted); }

// Three nonzero levels, at the first, tenth and last channel, so every source reports length 512
// and nonzero count 3.
const std::vector<uint8_t> kFrame = [] {
  std::vector<uint8_t> f(512, 0);
  f[0] = 255, f[9] = 1, f[511] = 7;
  return f;
}();

class ScanModelTest : public testing::Test {
protected:
  // Frames every periodMs from each source, from mNow for durationMs.
  struct Sender {
    uint32_t from;
    uint16_t portAddress;
    uint32_t periodMs;
  };
  // The clock moves one millisecond a step, and a sender fires at t = 0 and every periodMs after;
  // over 4000 ms a 25 ms sender's last frame is at 3975, so 25 ms before mNow at the end.
  void Run(const std::vector<Sender> &senders, uint32_t durationMs) {
    for (uint32_t t = 0; t < durationMs; ++t, ++mNow)
      for (const Sender &s : senders)
        if (t % s.periodMs == 0) mModel.AddFrame(mNow, s.from, s.portAddress, kFrame.data(), int(kFrame.size()));
  }
  // Returns null if the universe has no row or the address is not among its sources.
  const CScanSourceRow *Source(const CScanSnapshot &snap, uint16_t portAddress, uint32_t from) {
    for (const auto &u : snap.mUniverses)
      for (const auto &s : u.mSources)
        if (u.mPortAddress == portAddress && s.mAddress == from) return &s;
    return nullptr;
  }
  CScanNode Node(const char *name, const char *addr, std::vector<uint16_t> universes) {
    // The bind index is left empty.
    return {name, Addr(addr), std::nullopt, std::move(universes)};
  }

  CScanModel mModel;
  uint32_t mNow = 5000;
  const uint32_t kA = Addr("10.99.0.2"), kB = Addr("10.99.0.3");
};

TEST_F(ScanModelTest, RatesLengthsAndLevelsPerSource) {
  Run({{kA, 1, 25}, {kB, 35, 200}, {kB, 1, 250}}, 4000);
  CScanSnapshot snap = mModel.Snapshot(mNow, "10.99.0.1");
  EXPECT_EQ(snap.mInterface, "10.99.0.1");
  // Port-Address 1 has both senders and 35 one, so there are two universes, with 1 first.
  ASSERT_EQ(snap.mUniverses.size(), 2u);
  EXPECT_EQ(snap.mUniverses[0].mPortAddress, 1);
  EXPECT_EQ(snap.mUniverses[0].mSources.size(), 2u);
  const struct {
    uint16_t portAddress;
    uint32_t from;
    double fps;
    uint32_t lastMs;
  } cases[] = {{1, kA, 40, 25}, {35, kB, 5, 200}, {1, kB, 4, 250}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.portAddress);
    const CScanSourceRow *s = Source(snap, c.portAddress, c.from);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->mFps, c.fps,
                c.fps * 0.1); // a frame more or less in the window
    EXPECT_EQ(s->mLastMs, c.lastMs);
    EXPECT_EQ(s->mLength, 512);
    EXPECT_EQ(s->mNonZero, 3);
    EXPECT_FALSE(s->mSilent);
  }
  // A new source shows its rate within its first second.
  Run({{kA, 2, 25}}, 500);
  // After 500 ms at 25 ms the new source has sent 20 frames, and its rate reads 20, not 40: the
  // frames counted over a one-second window, even before a whole second has passed.
  EXPECT_NEAR(Source(mModel.Snapshot(mNow, ""), 2, kA)->mFps, 20, 1) << "20 frames over the first second";
}

TEST_F(ScanModelTest, ASourceThatStopsIsSilentAfterThreeOfItsIntervals) {
  // The 1000 ms source last sent at t = 2000 and the 2000 ms source at t = 2000, both 1000 ms
  // before the stop at t = 3000.
  Run({{kA, 1, 25}, {kB, 2, 1000}, {kA, 3, 2000}}, 3000);
  // Last frames 25, 1000 and 1000 ms before the stop; silent after 1000,
  // 3000 and (at most) 4500 ms.
  const struct {
    uint32_t afterMs;
    bool silent[3];
  } cases[] = {{900, {false, false, false}},
               {1100, {true, false, false}},
               {2100, {true, true, false}},
               {3600, {true, true, true}}};
  const uint32_t stopped = mNow;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.afterMs);
    CScanSnapshot snap = mModel.Snapshot(stopped + c.afterMs, "");
    EXPECT_EQ(Source(snap, 1, kA)->mSilent, c.silent[0]);
    EXPECT_EQ(Source(snap, 2, kB)->mSilent, c.silent[1]);
    EXPECT_EQ(Source(snap, 3, kA)->mSilent, c.silent[2]);
  }
  // A silent source reports a rate of 0.
  EXPECT_EQ(Source(mModel.Snapshot(stopped + 3100, ""), 1, kA)->mFps, 0);
  // Gone from the table once silent for 30 s.
  EXPECT_TRUE(mModel.Snapshot(stopped + 31000, "").mUniverses.empty());
}

TEST_F(ScanModelTest, NodesNamesSentNowAndHints) {
  Run({{kB, 35, 25}, {kB, 44, 25}, {kA, 3, 25}}, 500);
  // Stage Rack shares kA's address; Spot listens to 35, which is sent; Net One and Stage Rack each
  // listen to one universe that nobody sends.
  mModel.SetNodes(
      {Node("Net One", "10.99.0.9", {300}), Node("Stage Rack", "10.99.0.2", {36, 3}), Node("Spot", "10.99.0.7", {35})});
  CScanSnapshot snap = mModel.Snapshot(mNow, "");
  ASSERT_EQ(snap.mNodes.size(), 3u);
  // By address.
  EXPECT_EQ(snap.mNodes[0].mNode.mName, "Stage Rack");
  // A node counts as sent now when any one of its universes is sent.
  EXPECT_TRUE(snap.mNodes[0].mSentNow) << "3 is sent, 36 not";
  EXPECT_TRUE(snap.mNodes[1].mSentNow);
  EXPECT_FALSE(snap.mNodes[2].mSentNow);
  // A source is named after the node at its address; kB's address has no node, so the name is
  // empty.
  EXPECT_EQ(Source(snap, 3, kA)->mName, "Stage Rack");
  EXPECT_EQ(Source(snap, 35, kB)->mName, "");
  // A Port-Address splits as net:subnet:universe. 36 is 0:2:4 and differs by one from the sent 35;
  // 300 is 1:2:12 and 44 is 0:2:12, the same but on Net 0. Spot gets no hint, since 35 is sent.
  const std::vector<std::string> hints = {
      "\"Stage Rack\" (10.99.0.2) listens to 36 (0:2:4), which nobody sends; 35 (0:2:3) is sent: one side counts universes from 0, the other from 1?",
      "\"Net One\" (10.99.0.9) listens to 300 (1:2:12), which nobody sends; 44 (0:2:12) is sent: the same subnet and universe on Net 0, not 1"};
  EXPECT_EQ(snap.mHints, hints);

  // Once 36 goes out too, no node misses anything.
  Run({{kB, 36, 25}, {kB, 300, 25}}, 100);
  EXPECT_TRUE(mModel.Snapshot(mNow, "").mHints.empty());
}

TEST_F(ScanModelTest, ANetWithBitSevenIsNoPortAddress) {
  // 0x8123 has bit 15 set, the top bit of the Net, so it is listed apart with its length of 10 and
  // gets no universe row.
  mModel.AddFrame(mNow, kA, 0x8123, kFrame.data(), 10);
  CScanSnapshot snap = mModel.Snapshot(mNow, "");
  EXPECT_TRUE(snap.mUniverses.empty());
  ASSERT_EQ(snap.mNotPortAddress.size(), 1u);
  EXPECT_EQ(snap.mNotPortAddress[0].mAddress, kA);
  EXPECT_EQ(snap.mNotPortAddress[0].mLength, 10);
}

TEST_F(ScanModelTest, AFloodIsCappedAndCountedThenMakesRoomWhenSilent) {
  // 5000 universes from one source, then 20 sources on universe 0; i = 0 is kA itself.
  for (uint32_t u = 0; u < 5000; ++u) mModel.AddFrame(mNow, kA, uint16_t(u), kFrame.data(), 1);
  for (uint32_t i = 0; i < 20; ++i) mModel.AddFrame(mNow, kA + (i << 24), 0, kFrame.data(), 1);
  CScanSnapshot snap = mModel.Snapshot(mNow, "");
  EXPECT_EQ(snap.mUniverses.size(), CScanModel::kMaxUniverses);
  EXPECT_EQ(snap.mUniverses[0].mSources.size(), CScanModel::kMaxSourcesPerUniverse);
  // The first of the 20 is the flood's source, already there.
  EXPECT_EQ(snap.mDropped, 5000 - CScanModel::kMaxUniverses + 20 - CScanModel::kMaxSourcesPerUniverse);

  // Past kForgetMs every earlier universe has been silent long enough to be forgotten, so the new
  // 9000 finds room and is the only row.
  mNow += CScanModel::kForgetMs + 1;
  mModel.AddFrame(mNow, kA, 9000, kFrame.data(), 1);
  snap = mModel.Snapshot(mNow, "");
  ASSERT_EQ(snap.mUniverses.size(), 1u);
  EXPECT_EQ(snap.mUniverses[0].mPortAddress, 9000);
}

TEST(ScanName, CutAtTheTerminatorOrTheFieldAndPrintable) {
  const struct {
    std::vector<uint8_t> field;
    std::string name;
  } cases[] = {
      {{'R', 'a', 'c', 'k', 0, 'X'}, "Rack"},
      {std::vector<uint8_t>(64, 'N'), std::string(64, 'N')},
      {{'a', 0x1b, '[', '2', 'J', 0x7F, 0xC3, 'b'}, "a?[2J??b"},
      {{0, 'x'}, ""},
  };
  // A name ends at the first zero byte or the field's end; ESC, 0x7F and 0xC3 each become '?', and
  // a leading zero gives an empty name.
  for (const auto &c : cases) EXPECT_EQ(corvala::PrintableName(c.field.data(), c.field.size()), c.name);
}

} // namespace
