// Beamcatch.dll in the stand-in host for Windows, on a manual clock. The
// datagrams come from the Linux runner, which sends what "@SEND" lines ask for
// from a plain socket in the peer namespace ("peer") or from the second
// address of this namespace ("second"), answers "@POLL" with an ArtPoll from
// the peer and checks the replies itself, and gives an0 the addresses of
// "@ADDRESSES" lines.
#include "standin/host.h"
#include "win_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using beamwin::Ns;
using beamwin::Say;
using corvala::CInstance;

enum : uint16_t { kInUniverse = 1, kInNodeName, kInIntfAddr, kInChannels };
enum : uint16_t { kOutActive = 1, kOutIntfAddr, kOutSubnet, kOutUniverse, kOutDataReceived, kOutChan0 };

// An address the namespace does not have until the runner gives it to an0.
const std::string kLateAddr = "10.99.0.5";

std::vector<uint8_t> Header(uint16_t opcode) {
  return {'A', 'r', 't', '-', 'N', 'e', 't', 0, uint8_t(opcode), uint8_t(opcode >> 8), 0, 14};
}

std::vector<uint8_t> ArtDmx(uint8_t universe, const std::vector<uint8_t> &levels) {
  std::vector<uint8_t> d = Header(0x5000);
  d.insert(d.end(), {0, 0, universe, 0, uint8_t(levels.size() >> 8), uint8_t(levels.size())});
  d.insert(d.end(), levels.begin(), levels.end());
  return d;
}

std::vector<uint8_t> ArtSync() {
  std::vector<uint8_t> d = Header(0x5200);
  d.insert(d.end(), {0, 0});
  return d;
}

void Send(const std::string &source, const std::string &to, const std::vector<uint8_t> &bytes) {
  Say("SEND", source + " " + to + " " + beamwin::Hex(bytes.data(), bytes.size()));
}

class BeamcatchWinTest : public testing::Test {
protected:
  void SetUp() override {
    const char *path = std::getenv("BEAMCATCH_DLL");
    ASSERT_NE(path, nullptr) << "BEAMCATCH_DLL names the plug-in";
    corvala::CLoadError error;
    mPlugin = mHost.Load(path, &error);
    ASSERT_NE(mPlugin, nullptr) << error.mReason;
  }

  void TearDown() override {
    mHost.Shutdown();
    EXPECT_TRUE(mHost.Assertions().empty()) << mHost.Assertions()[0].Describe();
    EXPECT_TRUE(mHost.Notes().empty()) << mHost.Notes()[0];
    EXPECT_FALSE(beamwin::WinsockStarted()) << "the nodes released their Winsock starts";
  }

  CInstance *Start(int universe, const std::string &intf, const std::string &channels = "1-3") {
    CInstance *inst = mHost.CreateInstance(*mPlugin);
    inst->SetInputInt(kInUniverse, universe);
    inst->SetInputText(kInIntfAddr, intf.c_str());
    inst->SetInputText(kInChannels, channels.c_str());
    mHost.Activate(*inst);
    return inst;
  }

  // One service message a millisecond of host time, until done or about
  // realMs of real time: the datagrams come from another process.
  bool ServiceUntil(const std::function<bool()> &done, int realMs = 5000) {
    for (int i = 0; i < realMs; ++i) {
      mClock.Advance(1);
      mHost.Service();
      if (done()) return true;
      Sleep(1);
    }
    return false;
  }

  // The node upkeep's turn: three seconds of host time at once.
  void UpkeepTurn() {
    mClock.Advance(3000);
    mHost.Service();
  }

  static int32_t Int(CInstance *inst, uint16_t index1) { return inst->Output(index1)->mValue.Int(); }
  static std::vector<int32_t> Levels(CInstance *inst) {
    std::vector<int32_t> levels;
    for (uint16_t i = kOutChan0; i <= inst->OutputCount(); ++i) levels.push_back(Int(inst, i));
    return levels;
  }
  bool Shows(CInstance *inst, const std::vector<int32_t> &levels, int realMs = 5000) {
    return ServiceUntil([&] { return Levels(inst) == levels; }, realMs);
  }
  bool Active(CInstance *inst) { return Int(inst, kOutActive) == 1; }

  corvala::CManualClock mClock;
  corvala::CHost mHost{mClock};
  corvala::CPlugin *mPlugin = nullptr;
};

// Levels reach the outputs by broadcast and by unicast from the peer; a
// second source merges highest first, and the merge ends with its frames.
TEST_F(BeamcatchWinTest, BroadcastUnicastAndTwoSourcesMerged) {
  CInstance *inst = Start(1, Ns().addr);
  ASSERT_TRUE(ServiceUntil([&] { return Active(inst); }));
  EXPECT_EQ(inst->Output(kOutIntfAddr)->mValue.Text(), Ns().addr);

  const struct {
    const char *mSource;
    std::string mTo;
    std::vector<uint8_t> mSent;
    std::vector<int32_t> mShown;
  } cases[] = {
      {"peer", Ns().bcast, {10, 20, 30}, {10, 20, 30}},
      {"peer", Ns().addr, {11, 200, 0}, {11, 200, 0}},
      {"second", Ns().bcast, {100, 50, 7}, {100, 200, 7}}, // HTP with the peer's last frame
      {"peer", Ns().addr, {255, 0, 0}, {255, 50, 7}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.mSource) + " to " + c.mTo);
    Send(c.mSource, c.mTo, ArtDmx(1, c.mSent));
    EXPECT_TRUE(Shows(inst, c.mShown)) << testing::PrintToString(Levels(inst));
  }
}

// Six instances on universes 1 to 6: two pages of one node, all active; the
// runner checks the poll replies (BindIndex 1 and 2) after the run.
TEST_F(BeamcatchWinTest, SixUniversesAnswerAPollPageByPage) {
  std::vector<CInstance *> insts;
  for (int universe = 1; universe <= 6; ++universe) insts.push_back(Start(universe, Ns().addr, "1"));
  ASSERT_TRUE(ServiceUntil([&] {
    for (CInstance *inst : insts)
      if (!Active(inst)) return false;
    return true;
  }));
  for (int universe = 1; universe <= 6; ++universe)
    Send("peer", Ns().addr, ArtDmx(uint8_t(universe), {uint8_t(universe * 10)}));
  for (int universe = 1; universe <= 6; ++universe)
    EXPECT_TRUE(Shows(insts[size_t(universe - 1)], {universe * 10})) << "universe " << universe;
  Say("POLL");
  ServiceUntil([] { return false; }, 500); // the replies go out
  Say("POLLED");
}

// After an ArtSync frames wait for the next one.
TEST_F(BeamcatchWinTest, ArtSyncHoldsAndReleasesAFrame) {
  CInstance *inst = Start(3, Ns().addr, "1");
  ASSERT_TRUE(ServiceUntil([&] { return Active(inst); }));
  Send("peer", Ns().addr, ArtDmx(3, {1}));
  Send("peer", Ns().addr, ArtSync());
  ASSERT_TRUE(Shows(inst, {1}));
  ASSERT_TRUE(ServiceUntil([&] { return inst->Output(kOutDataReceived)->mDisplayName == "data_rcv (sync)"; }));

  Send("peer", Ns().addr, ArtDmx(3, {2}));
  EXPECT_FALSE(Shows(inst, {2}, 300)) << "shown before the ArtSync";
  Send("peer", Ns().addr, ArtSync());
  EXPECT_TRUE(Shows(inst, {2}));
}

// A typed address that comes late is picked up at the upkeep's next turn;
// when it goes the instance goes off, and it comes back with the address.
TEST_F(BeamcatchWinTest, LateAndVanishingAdapterAddress) {
  CInstance *inst = Start(4, kLateAddr, "1");
  UpkeepTurn();
  EXPECT_FALSE(Active(inst));

  // Upkeep turns until the instance is (or is no longer) active.
  auto becomes = [&](bool active) {
    return ServiceUntil(
        [&] {
          UpkeepTurn();
          return Active(inst) == active;
        },
        50);
  };
  const std::string kept = Ns().addr + " " + Ns().addr2;
  Say("ADDRESSES", kept + " " + kLateAddr);
  EXPECT_TRUE(becomes(true));
  Send("peer", kLateAddr, ArtDmx(4, {44}));
  EXPECT_TRUE(Shows(inst, {44}));

  Say("ADDRESSES", kept);
  EXPECT_TRUE(becomes(false));
  Say("ADDRESSES", kept + " " + kLateAddr);
  EXPECT_TRUE(becomes(true));
  Send("peer", kLateAddr, ArtDmx(4, {45}));
  EXPECT_TRUE(Shows(inst, {45}));
  Say("ADDRESSES", kept);
}

// Truncated and lying datagrams of every OpCode and a storm of poll replies
// of many pages: nothing breaks, and the next frame shows exactly.
TEST_F(BeamcatchWinTest, SurvivesBadDatagramsAndAReplyStorm) {
  CInstance *inst = Start(5, Ns().addr, "1-4");
  ASSERT_TRUE(ServiceUntil([&] { return Active(inst); }));
  Send("peer", Ns().addr, ArtDmx(5, {1, 2, 3, 4}));
  ASSERT_TRUE(Shows(inst, {1, 2, 3, 4}));

  Say("STORM", Ns().addr);
  ServiceUntil([] { return false; }, 1000);
  EXPECT_TRUE(Active(inst));
  EXPECT_EQ(Levels(inst), (std::vector<int32_t>{1, 2, 3, 4})) << "no bad datagram reached the outputs";

  Send("peer", Ns().addr, ArtDmx(5, {9, 8, 7, 6}));
  EXPECT_TRUE(Shows(inst, {9, 8, 7, 6}));
}

} // namespace

int main(int argc, char **argv) {
  beamwin::RequireTestAdapters();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
