// Beamcast's keep-alive: an unchanged frame goes out again once a second, to
// where its frames go, within the update limit, and only while the instance
// is active and bound. The host clock is stepped; datagrams are real.
#include "fixture.h"

#include "nodes/artnet_manager.h"
#include "nodes/node_upkeep.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using namespace beamtest;
using corvala::CInstance;

constexpr uint32_t kKeepAliveMs = 1000;
constexpr int kNoneMs = 30; // how long to wait for a datagram that should not come

std::vector<uint8_t> ArtDmxPacket(uint8_t universe, std::vector<uint8_t> channels) {
  std::vector<uint8_t> d(ARTNET_MAX_PACKET);
  d.resize(size_t(pack_dmx(d.data(), 0, 0, universe, channels.data(), uint16_t(channels.size()))));
  return d;
}

class KeepAliveTest : public SendActorTest {
protected:
  // Active with every input set before activation, so raw_dmx goes out at once.
  CInstance &ActiveWith(int universe, float update, const char *raw, const char *nodeName = "") {
    CInstance *inst = mHost.CreateInstance(*mPlugin);
    inst->SetInputText(kInNodeName, nodeName);
    inst->SetInputInt(kInUniverse, universe);
    inst->SetInputText(kInIntfAddr, Ns().addr.c_str());
    inst->SetInputFloat(kInUpdate, update);
    inst->SetInputText(kInRawDMX, raw);
    mHost.Activate(*inst);
    return *inst;
  }
  // The service message at host time t, and what reached the socket.
  std::vector<DmxFrame> ServiceAt(uint32_t t, UdpSocket &socket, bool expectSome) {
    At(t);
    Service();
    return Frames(socket, expectSome ? kSettleMs : kNoneMs);
  }
};

TEST_F(KeepAliveTest, UnchangedFrameRepeatsOncePerPeriodAndAChangeRestartsIt) {
  struct Case {
    float update;
    uint32_t limit;  // the update period
    uint32_t period; // between repeats
  } cases[] = {{0.0f, 0, kKeepAliveMs}, {60.0f, 16, kKeepAliveMs}, {1.0f, 1000, kKeepAliveMs}, {0.5f, 2000, 2000}};
  uint32_t t0 = 200000;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "update " << c.update);
    At(t0);
    CInstance &inst = ActiveWith(7, c.update, "2A");
    auto frames = Frames(mBroadcasts);
    ASSERT_EQ(frames.size(), 1u);
    for (uint32_t round = 1; round <= 2; ++round) {
      EXPECT_TRUE(ServiceAt(t0 + round * c.period - 1, mBroadcasts, false).empty()) << "round " << round;
      frames = ServiceAt(t0 + round * c.period, mBroadcasts, true);
      ASSERT_EQ(frames.size(), 1u) << "round " << round;
      EXPECT_EQ(frames[0].universe, 7);
      EXPECT_EQ(frames[0].data, Frame({0x2A}));
    }
    // A new value half a period later goes out as soon as the limit allows,
    // and the period starts again from there.
    const uint32_t last = t0 + 2 * c.period;
    const uint32_t changed = last + c.period / 2;
    const uint32_t sent = std::max(changed, last + c.limit);
    At(changed);
    inst.SetInputText(kInRawDMX, "2B");
    if (sent != changed) {
      EXPECT_TRUE(Frames(mBroadcasts, kNoneMs).empty());
      EXPECT_TRUE(ServiceAt(sent - 1, mBroadcasts, false).empty());
      At(sent);
      Service();
    }
    frames = Frames(mBroadcasts);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, Frame({0x2B}));
    EXPECT_TRUE(ServiceAt(sent + c.period - 1, mBroadcasts, false).empty());
    frames = ServiceAt(sent + c.period, mBroadcasts, true);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, Frame({0x2B}));
    mHost.Dispose(inst);
    t0 += 100000;
  }
}

TEST_F(KeepAliveTest, PendingFrameGoesFirstAndTheUpdateLimitHolds) {
  At(300000);
  CInstance &inst = ActiveWith(1, 0.625f, "01"); // one send per 1600 ms
  ASSERT_EQ(Frames(mBroadcasts).size(), 1u);
  At(300200);
  inst.SetInputText(kInRawDMX, "02"); // held back by the limit
  EXPECT_TRUE(ServiceAt(300000 + kKeepAliveMs, mBroadcasts, false).empty());
  EXPECT_TRUE(ServiceAt(301599, mBroadcasts, false).empty());
  auto frames = ServiceAt(301600, mBroadcasts, true);
  ASSERT_EQ(frames.size(), 1u) << "the held frame alone, no repeat of the old one";
  EXPECT_EQ(frames[0].data, Frame({2}));
  EXPECT_TRUE(ServiceAt(303199, mBroadcasts, false).empty());
  frames = ServiceAt(303200, mBroadcasts, true);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, Frame({2}));
  EXPECT_TRUE(mHost.Assertions().empty());
  mHost.Dispose(inst);
}

// Repeats of a frame by name or by address go where that frame went, never
// to the broadcast.
TEST_F(KeepAliveTest, NamedAndAddressedFramesRepeatToTheirNode) {
  const std::string named = "Peer Rack";
  for (const std::string &to : {named, Ns().peerAddr}) {
    SCOPED_TRACE(to);
    At(400000);
    CInstance &inst = ActiveWith(0x21, 0.0f, "", to.c_str());
    // The first service message polls; the peer answers as a node would.
    Service();
    mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, named, 0x0002, {1, 0, 0, 0}));
    mBroadcasts.Flush(Ns().addr);
    At(400500);
    Service();
    Frames(mBroadcasts);
    Frames(mUnicasts);
    inst.SetInputText(kInRawDMX, "C0");
    ASSERT_EQ(Frames(mUnicasts).size(), 1u);
    for (uint32_t t : {401499u, 402499u}) {
      EXPECT_TRUE(ServiceAt(t, mUnicasts, false).empty());
      auto frames = ServiceAt(t + 1, mUnicasts, true);
      ASSERT_EQ(frames.size(), 1u) << t + 1;
      EXPECT_EQ(frames[0].universe, 0x21);
      EXPECT_EQ(frames[0].data, Frame({0xC0}));
    }
    EXPECT_TRUE(Frames(mBroadcasts, kNoneMs).empty());
    mHost.Dispose(inst);
  }
}

TEST_F(KeepAliveTest, RepeatsStopWhenDeactivatedOrUnboundAndResumeOnANewBinding) {
  At(500000);
  CInstance &inst = ActiveWith(4, 0.0f, "44");
  ASSERT_EQ(Frames(mBroadcasts).size(), 1u);

  // Deactivated: nothing, however long; activated again, the input's value
  // goes out and is repeated.
  mHost.Deactivate(inst);
  for (uint32_t t = 501000; t <= 505000; t += 500) {
    At(t);
    Service();
  }
  EXPECT_TRUE(Frames(mBroadcasts, kNoneMs).empty());
  mHost.Activate(inst);
  ASSERT_EQ(Frames(mBroadcasts).size(), 1u);
  ASSERT_EQ(ServiceAt(506000, mBroadcasts, true).size(), 1u);

  // An interface the namespace lacks: no binding, no repeats.
  inst.SetInputText(kInIntfAddr, "10.99.0.77");
  for (uint32_t t = 506500; t <= 510000; t += 500) {
    At(t);
    Service();
  }
  EXPECT_EQ(inst.Output(kOutReady)->mValue.Int(), 0);
  EXPECT_TRUE(Frames(mBroadcasts, kNoneMs).empty());
  // Bound again: the frame comes back at the first service message, since
  // more than a period has passed.
  inst.SetInputText(kInIntfAddr, Ns().addr.c_str());
  auto frames = ServiceAt(510001, mBroadcasts, true);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, Frame({0x44}));
  EXPECT_EQ(inst.Output(kOutReady)->mValue.Int(), 1);
  EXPECT_TRUE(ServiceAt(511000, mBroadcasts, false).empty());
  EXPECT_EQ(ServiceAt(511001, mBroadcasts, true).size(), 1u);
}

// Runs `ip` inside this namespace, which the test owns.
void RunIp(const std::string &args) {
  const std::string command = "ip " + args;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The interface loses its address (a cable pulled, a DHCP lease lost) and
// gets it back. While it is gone nothing goes out and the binding is found
// gone at the next interface check; once the binding is back, the node on
// the wire has the look again within one period.
TEST_F(KeepAliveTest, LookComesBackWithinAPeriodOfTheBindingsReturn) {
  At(600000);
  CInstance &inst = ActiveWith(9, 0.0f, "99");
  ASSERT_EQ(Frames(mBroadcasts).size(), 1u);
  RunIp("addr del " + Ns().addr + "/24 dev an0"); // takes the second address with it
  uint32_t t = 600000;
  for (const uint32_t gone = t + 2 * kNodeUpkeepIntervalMs; t < gone;) {
    t += 250;
    At(t);
    Service();
  }
  EXPECT_EQ(inst.Output(kOutReady)->mValue.Int(), 0);
  RunIp("addr add " + Ns().addr + "/24 brd " + Ns().bcast + " dev an0");
  RunIp("addr add " + Ns().addr2 + "/24 brd " + Ns().bcast + " dev an0");
  EXPECT_TRUE(Frames(mBroadcasts, kNoneMs).empty()) << "nothing went out while the address was gone";

  // Bound again at the next retry, with more than a period since the last
  // repeat: the look goes out at once, and not again before a period.
  for (const uint32_t retried = t + kNodeUpkeepIntervalMs; t < retried && inst.Output(kOutReady)->mValue.Int() != 1;) {
    t += 250;
    At(t);
    Service();
  }
  ASSERT_EQ(inst.Output(kOutReady)->mValue.Int(), 1);
  for (const uint32_t bound = t; t + 250 < bound + kKeepAliveMs;) {
    t += 250;
    At(t);
    Service();
  }
  auto frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].universe, 9);
  EXPECT_EQ(frames[0].data, Frame({0x99}));
}

// A merging receiver on the peer (the node Beamcatch builds, on the engine's
// stepped clock) with Beamcast holding 200 on channel 1 and a second console
// at 10.99.0.3 sending 10 every second: HTP keeps 200 for as long as it runs.
TEST_F(KeepAliveTest, HeldLevelWinsTheMergeForMinutesOfEngineTime) {
  FakeClock engineClock;
  CorvalaCallbacks callbacks{};
  callbacks.AssertionFailed = [](const char *, const char *, int32_t) { ADD_FAILURE() << "assertion"; };
  CorvalaParameters params{};
  params.mCallbacks = &callbacks;
  struct Receiver {
    CorvalaParameters *params;
    CArtNetManager *manager = nullptr;
    CArtNetPort *port = nullptr;
  } rx{&params};
  InPeerNamespace(
      [](void *user) {
        auto *r = static_cast<Receiver *>(user);
        r->manager = new CArtNetManager();
        r->port = r->manager->CreateArtNetPortWithParams(r->params, CArtNetNode::kReceiveNode, "", 0x05, "Catcher");
      },
      &rx);
  std::unique_ptr<CArtNetManager> manager(rx.manager);
  ASSERT_NE(rx.port, nullptr);
  CArtNetNode *catcher = rx.port->GetNode();
  UdpSocket console(false, Ns().addr2, 7010);
  // Reads until channel 2, which only the console sets, shows its newest
  // frame: that frame has been merged.
  auto consoleMerged = [&](uint8_t marker) {
    for (int i = 0; i < 500 && rx.port->mDMXData[1] != marker; ++i) {
      usleep(1000);
      catcher->ReadDMXData();
    }
    return rx.port->mDMXData[1] == marker;
  };

  uint32_t now = 700000;
  At(now);
  CInstance &inst = ActiveWith(0x05, 0.0f, "C8");
  for (int second = 1; second <= 150; ++second) {
    SCOPED_TRACE(testing::Message() << "second " << second);
    const uint8_t marker = uint8_t(second % 200 + 1);
    engineClock.Advance(1);
    now += 1000;
    At(now);
    Service(); // Beamcast's repeat, due each second
    console.SendTo(Ns().bcast, ArtDmxPacket(0x05, {10, marker}));
    ASSERT_TRUE(consoleMerged(marker));
    ASSERT_EQ(rx.port->mDMXData[0], 200);
  }
  // Without Beamcast the console's level is all that is left.
  mHost.Deactivate(inst);
  engineClock.Advance(MERGE_TIMEOUT_SECONDS + 1);
  for (uint8_t marker : {240, 241}) {
    console.SendTo(Ns().bcast, ArtDmxPacket(0x05, {10, marker}));
    ASSERT_TRUE(consoleMerged(marker));
  }
  EXPECT_EQ(rx.port->mDMXData[0], 10);
  manager.reset();
}

} // namespace
