// Beamcast on a network that comes late, refuses its sends or changes
// address: the binding is made again by itself and sends, a failure is
// reported once and no socket is left behind.
#include "support/calls.h"
#include "actors/send/fixture.h"

#include "nodes/interface_share.h"
#include "nodes/node_upkeep.h"
#include "support/system_log.h"
#include "support/net_change.h"
#include "support/open_sockets.h"

#include <chrono>

namespace {

using namespace beamtest;
using recoverytest::Calls;
using recvtest::SystemLog;

const std::string kLateAddr = "10.99.0.5";

class BeamcastRecoveryTest : public SendActorTest {
protected:
  BeamcastRecoveryTest() { SystemLog().clear(); }

  // Service messages at the host's rate, one per millisecond.
  void RunFor(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      mClock.Advance(1);
      Service();
    }
  }

  static int Int(corvala::CInstance &inst, uint16_t index1) { return inst.Output(index1)->mValue.Int(); }
  static std::string Text(corvala::CInstance &inst, uint16_t index1) { return inst.Output(index1)->mValue.Text(); }

  // The ArtDmx datagrams that reached the peer's address, with their source.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> UnicastFrames() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    std::vector<uint8_t> d;
    uint32_t from = 0;
    while (mUnicasts.Receive(d, &from, kSettleMs))
      if (IsOpcode(d, 0x5000) && d.size() >= 18) out.push_back({Dotted(from), {d.begin() + 18, d.end()}});
    return out;
  }

  NetworkChange mNetwork;
};

TEST_F(BeamcastRecoveryTest, BindsWhenItsAddressAppearsAndSends) {
  const struct {
    std::string intf;
    std::string report;
    std::string downOn; // the interface taken while the network is down (none: the report says why)
  } cases[] = {
      // On loopback its frame to the peer is refused, which it says.
      {"", "artnet error: Sendto failed: Network is unreachable", "127.0.0.1"},
      {Ns().addr, "artnet error: Cannot find ip " + Ns().addr, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE("intf_addr \"" + c.intf + "\"");
    mNetwork.SetAddresses({});
    SystemLog().clear();
    corvala::CInstance &inst = NewActive(1, 0.0f, c.intf);
    inst.SetInputText(kInNodeName, Ns().peerAddr.c_str());
    RunFor(5 * kNodeUpkeepIntervalMs);
    // Blank: loopback, for programs on this computer, until the network is back.
    EXPECT_EQ(Int(inst, kOutReady), c.downOn.empty() ? 0 : 1);
    if (!c.downOn.empty()) {
      EXPECT_EQ(Text(inst, kOutIntfAddr), c.downOn);
    }
    EXPECT_EQ(SystemLog(), c.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.report});

    mNetwork.Restore();
    RunFor(kNodeUpkeepIntervalMs);
    EXPECT_EQ(Int(inst, kOutReady), 1);
    EXPECT_EQ(Text(inst, kOutIntfAddr), Ns().addr);
    inst.SetInputText(kInRawDMX, "0A141E");
    // Bound on loopback, it had a frame to repeat: its keep-alive may come first.
    auto frames = UnicastFrames();
    ASSERT_GE(frames.size(), 1u);
    ASSERT_LE(frames.size(), c.downOn.empty() ? 1u : 2u);
    for (const auto &f : frames) EXPECT_EQ(f.first, Ns().addr);
    EXPECT_EQ(frames.back().second, Frame({0x0A, 0x14, 0x1E}));
    mHost.Dispose(inst);
  }
}

TEST_F(BeamcastRecoveryTest, FollowsItsAddressToAnother) {
  corvala::CInstance &inst = NewActive(1, 0.0f, "");
  inst.SetInputText(kInNodeName, Ns().peerAddr.c_str());
  EXPECT_EQ(Text(inst, kOutIntfAddr), Ns().addr);
  const int built = OpenSockets();

  mNetwork.SetAddresses({kLateAddr});
  RunFor(kNodeUpkeepIntervalMs);
  EXPECT_EQ(Int(inst, kOutReady), 1);
  EXPECT_EQ(Text(inst, kOutIntfAddr), kLateAddr);
  UnicastFrames();
  inst.SetInputText(kInRawDMX, "01");
  auto frames = UnicastFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].first, kLateAddr);
  EXPECT_EQ(OpenSockets(), built);
  EXPECT_EQ(SystemLog(), std::vector<std::string>{});
}

TEST_F(BeamcastRecoveryTest, RefusedSendsLeaveNoSocketBehindAndAreReportedPerInterval) {
  const int before = OpenSockets();
  mNetwork.RemoveRoutes();
  const auto started = std::chrono::steady_clock::now();
  corvala::CInstance &inst = NewActive(1, 0.0f, "");
  RunFor(5 * kNodeUpkeepIntervalMs); // a refused poll every 500 ms
  EXPECT_EQ(Int(inst, kOutReady), 1);
  EXPECT_EQ(OpenSockets(), before + beamtest::kSocketsPerNode);
  // The engine counts its interval on the wall clock, which barely moves here.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  ASSERT_FALSE(SystemLog().empty());
  EXPECT_LE(SystemLog().size(), size_t(1 + seconds.count() / SEND_REPORT_SECONDS + 1));
  for (const std::string &line : SystemLog()) EXPECT_EQ(line, "artnet error: Sendto failed: Network is unreachable");

  mNetwork.Restore();
  Frames(mBroadcasts);
  inst.SetInputText(kInRawDMX, "FF");
  auto frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, Frame({0xFF}));
  mHost.Dispose(inst);
  EXPECT_EQ(OpenSockets(), before);
}

// A second page, opened while the network refuses every send, comes up like
// the first, sends once the route is back, and follows the address with it.
TEST_F(BeamcastRecoveryTest, PagesComeUpAndMoveAsANodeDoes) {
  const int before = OpenSockets();
  mNetwork.RemoveRoutes();
  std::vector<corvala::CInstance *> insts;
  for (int universe = 1; universe <= 5; ++universe) {
    insts.push_back(&NewActive(universe, 0.0f, ""));
    insts.back()->SetInputText(kInNodeName, Ns().peerAddr.c_str());
  }
  RunFor(kNodeUpkeepIntervalMs);
  for (corvala::CInstance *inst : insts) EXPECT_EQ(Int(*inst, kOutReady), 1);
  EXPECT_EQ(OpenSockets(), before + beamtest::kSocketsPerNode) << "both pages on one pair of sockets";

  mNetwork.Restore();
  mNetwork.SetAddresses({kLateAddr});
  RunFor(2 * kNodeUpkeepIntervalMs); // the next look at the address may be an interval away
  UnicastFrames();
  for (corvala::CInstance *inst : insts) {
    EXPECT_EQ(Text(*inst, kOutIntfAddr), kLateAddr);
    inst->SetInputText(kInRawDMX, "2A");
  }
  auto frames = UnicastFrames();
  ASSERT_EQ(frames.size(), insts.size());
  for (const auto &frame : frames) EXPECT_EQ(frame.first, kLateAddr);
  EXPECT_EQ(OpenSockets(), before + beamtest::kSocketsPerNode);
  for (corvala::CInstance *inst : insts) mHost.Dispose(*inst);
  EXPECT_EQ(OpenSockets(), before);
}

// A host that serves faster than once per ms (a burst, a send loop above
// 1 kHz) pays one look at the sockets per look interval, not one per frame
// or per ms; and every frame still goes out.
TEST_F(BeamcastRecoveryTest, FramesShareOneLookAtTheSocketsPerInterval) {
  corvala::CInstance &inst = NewActive(1);
  inst.SetInputText(kInNodeName, Ns().peerAddr.c_str());
  RunFor(2);
  UnicastFrames();
  const recoverytest::SystemCalls start = Calls();
  const char *frames[] = {"01", "02", "03", "04", "05", "06", "07", "08"};
  for (const char *frame : frames) {
    inst.SetInputText(kInRawDMX, frame);
    Service();
  }
  EXPECT_EQ(Calls().waits, start.waits) << "this interval was looked at already";
  EXPECT_EQ(Calls().sends - start.sends, 8);
  RunFor(3 * kSenderLookIntervalMs);
  EXPECT_EQ(Calls().waits - start.waits, 3);
  EXPECT_EQ(UnicastFrames().size(), 8u);
}

TEST_F(BeamcastRecoveryTest, OneFailureOverManyRetriesIsReportedOnce) {
  corvala::CInstance &inst = NewActive(1, 0.0f, kLateAddr);
  const recoverytest::SystemCalls start = Calls();
  const uint32_t kSpan = 10 * kNodeUpkeepIntervalMs;
  RunFor(kSpan);
  EXPECT_EQ(Int(inst, kOutReady), 0);
  EXPECT_EQ(SystemLog(), std::vector<std::string>{"artnet error: Cannot find ip " + kLateAddr});
  // One interface query per interval, no send.
  const int queries = Calls().sockets - start.sockets + Calls().interfaceLists - start.interfaceLists;
  EXPECT_GE(queries, int(kSpan / kNodeUpkeepIntervalMs));
  EXPECT_LE(queries, int(kSpan / kNodeUpkeepIntervalMs) + 1);
  EXPECT_EQ(Calls().sends, start.sends);

  // A changed input is an answer of its own: reported again, then quiet again.
  inst.SetInputInt(kInUniverse, 2);
  RunFor(kSpan);
  EXPECT_EQ(SystemLog().size(), 2u);
}

} // namespace
