// Beamcatch on a network that comes late, refuses its sends or changes
// address: it comes up by itself, follows the address, reports a failure
// once and leaves no socket behind.
#include "support/calls.h"
#include "actors/receive/fixture.h"

#include "artnet/packets.h"
#include "artnet/port_address.h"
#include "nodes/node_upkeep.h"
#include "support/net_change.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace recvtest;
using beamtest::NetworkChange;
using beamtest::Ns;
using beamtest::UdpSocket;
using recoverytest::Calls;

// An address the namespace does not have until a test gives it to an0.
const std::string kLateAddr = "10.99.0.5";

class BeamcatchRecoveryTest : public BeamcatchTest {
protected:
  // Service messages at the host's rate, one per millisecond.
  void RunFor(uint32_t ms) { Service(int(ms)); }

  // A frame from the peer to addr reaches the channel outputs.
  bool Receives(CInstance *inst, const std::string &addr, std::vector<uint8_t> levels) {
    mPeer.SendTo(addr,
                 ArtDmx(artnet_sub_uni(uint8_t(Int(inst, kOutSubnet)), uint8_t(Int(inst, kOutUniverse))), levels));
    mPeer.Flush(addr);
    Service(2);
    std::vector<int32_t> want(levels.begin(), levels.end());
    return ChannelLevels(inst) == want;
  }

  // The replies the node broadcasts to a poll from the peer.
  std::vector<std::vector<uint8_t>> RepliesToPoll(const std::string &addr) {
    UdpSocket replies(true, "", 6454);
    mPeer.SendTo(addr, ArtPoll());
    mPeer.Flush(addr);
    Service(2);
    std::vector<std::vector<uint8_t>> out;
    for (auto &d : replies.Drain(200))
      if (d.size() == size_t(ARTNET_REPLY_LENGTH) && d[8] == 0x00 && d[9] == 0x21) out.push_back(d);
    return out;
  }

  static std::string ReplyIp(const std::vector<uint8_t> &reply) {
    return std::to_string(reply[REPLY_IP]) + "." + std::to_string(reply[REPLY_IP + 1]) + "." +
           std::to_string(reply[REPLY_IP + 2]) + "." + std::to_string(reply[REPLY_IP + 3]);
  }
  static std::string ReplyReportCode(const std::vector<uint8_t> &reply) {
    return std::string(reply.begin() + REPLY_NODE_REPORT, reply.begin() + REPLY_NODE_REPORT + 4);
  }

  NetworkChange mNetwork;
};

TEST_F(BeamcatchRecoveryTest, ComesUpWhenItsAddressAppears) {
  const struct {
    std::string intf;
    std::string report;
    std::string downOn; // the interface taken while the network is down (none: the report says why)
  } cases[] = {{"", "", "127.0.0.1"}, {Ns().addr, "artnet error: Cannot find ip " + Ns().addr, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE("intf_addr \"" + c.intf + "\"");
    mNetwork.SetAddresses({});
    SystemLog().clear();
    CInstance *inst = Start(3, c.intf, "1-3");
    RunFor(5 * kNodeUpkeepIntervalMs);
    // Blank: loopback, for programs on this computer, until the network is back.
    EXPECT_EQ(Int(inst, kOutActive), c.downOn.empty() ? 0 : 1);
    if (!c.downOn.empty()) {
      EXPECT_EQ(Text(inst, kOutIntfAddr), c.downOn);
    }
    EXPECT_EQ(SystemLog(), c.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.report});

    mNetwork.Restore();
    RunFor(kNodeUpkeepIntervalMs);
    EXPECT_EQ(Int(inst, kOutActive), 1);
    EXPECT_EQ(Text(inst, kOutIntfAddr), Ns().addr);
    EXPECT_TRUE(Receives(inst, Ns().addr, {10, 20, 30}));
    EXPECT_EQ(SystemLog().size(), c.report.empty() ? 0u : 1u);
    mHost.Dispose(*inst);
  }
}

TEST_F(BeamcatchRecoveryTest, RefusedSendsLeaveNoSocketBehind) {
  const int before = OpenSockets();
  mNetwork.RemoveRoutes();
  SystemLog().clear();
  CInstance *inst = Start(3, "", "1-3");
  RunFor(5 * kNodeUpkeepIntervalMs);
  // Its sockets are bound: it is up and waits for the network, on one node's sockets.
  EXPECT_EQ(Int(inst, kOutActive), 1);
  EXPECT_EQ(OpenSockets(), before + beamtest::kSocketsPerNode);
  EXPECT_EQ(SystemLog(), std::vector<std::string>{"artnet error: Sendto failed: Network is unreachable"});

  // The network returns: the first reply still shows the failure, the next no longer.
  mNetwork.Restore();
  std::vector<std::vector<uint8_t>> first = RepliesToPoll(Ns().addr);
  std::vector<std::vector<uint8_t>> second = RepliesToPoll(Ns().addr);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(ReplyReportCode(first[0]), "0005");
  EXPECT_EQ(ReplyReportCode(second[0]), "0001");
  EXPECT_TRUE(Receives(inst, Ns().addr, {7, 8, 9}));

  mHost.Dispose(*inst);
  EXPECT_EQ(OpenSockets(), before);
}

TEST_F(BeamcatchRecoveryTest, FollowsItsAddressToAnother) {
  const int before = OpenSockets();
  // Two instances on one node, and one on a node of another subnet.
  CInstance *a = Start(3, "", "1-3");
  CInstance *b = Start(4, "", "1-3");
  CInstance *c = Start(0x23, "", "1-3");
  Service();
  EXPECT_EQ(Text(a, kOutIntfAddr), Ns().addr);
  const int built = OpenSockets();
  EXPECT_GT(built, before);

  mNetwork.SetAddresses({kLateAddr});
  RunFor(kNodeUpkeepIntervalMs);
  for (CInstance *inst : {a, b, c}) {
    EXPECT_EQ(Int(inst, kOutActive), 1);
    EXPECT_EQ(Text(inst, kOutIntfAddr), kLateAddr);
  }
  std::vector<std::vector<uint8_t>> replies = RepliesToPoll(kLateAddr);
  ASSERT_EQ(replies.size(), 2u);
  for (const auto &reply : replies) EXPECT_EQ(ReplyIp(reply), kLateAddr);
  EXPECT_TRUE(Receives(a, kLateAddr, {1, 2, 3}));
  EXPECT_TRUE(Receives(b, kLateAddr, {4, 5, 6}));
  EXPECT_TRUE(Receives(c, kLateAddr, {7, 8, 9}));
  EXPECT_EQ(OpenSockets(), built);
  EXPECT_EQ(SystemLog(), std::vector<std::string>{});
}

TEST_F(BeamcatchRecoveryTest, ATypedAddressIsWaitedFor) {
  CInstance *inst = Start(3, Ns().addr2, "1-3");
  Service();
  EXPECT_EQ(Int(inst, kOutActive), 1);
  mNetwork.SetAddresses({Ns().addr});
  RunFor(5 * kNodeUpkeepIntervalMs);
  EXPECT_EQ(Int(inst, kOutActive), 0);
  EXPECT_EQ(Text(inst, kOutIntfAddr), "");
  EXPECT_EQ(SystemLog(), std::vector<std::string>{"artnet error: Cannot find ip " + Ns().addr2});

  mNetwork.Restore();
  RunFor(kNodeUpkeepIntervalMs);
  EXPECT_EQ(Int(inst, kOutActive), 1);
  EXPECT_EQ(Text(inst, kOutIntfAddr), Ns().addr2);
  EXPECT_TRUE(Receives(inst, Ns().addr2, {1, 2, 3}));
}

TEST_F(BeamcatchRecoveryTest, EachFailureIsReportedOnceOverManyRetries) {
  const int before = OpenSockets();
  CInstance *inst = Start(3, kLateAddr, "1-3");
  RunFor(10 * kNodeUpkeepIntervalMs);
  EXPECT_EQ(SystemLog(), std::vector<std::string>{"artnet error: Cannot find ip " + kLateAddr});

  // The address comes, but another program holds the port without sharing it.
  mNetwork.SetAddresses({Ns().addr, Ns().addr2, kLateAddr});
  int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(6454);
  sa.sin_addr.s_addr = beamtest::Ip(kLateAddr);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  RunFor(10 * kNodeUpkeepIntervalMs);
  EXPECT_EQ(Int(inst, kOutActive), 0);
  EXPECT_EQ(SystemLog(), (std::vector<std::string>{"artnet error: Cannot find ip " + kLateAddr,
                                                   "artnet error: Failed to bind to socket Address already in use (another program "
                                                   "holds port 6454 and shares it with no one)"}));
  EXPECT_EQ(OpenSockets(), before + 1); // the holder's

  close(holder);
  RunFor(kNodeUpkeepIntervalMs);
  EXPECT_EQ(Int(inst, kOutActive), 1);
  EXPECT_TRUE(Receives(inst, kLateAddr, {4, 5, 6}));
  EXPECT_EQ(SystemLog().size(), 2u);
}

TEST_F(BeamcatchRecoveryTest, NoWorkAtTheServiceMessageRate) {
  const uint32_t kSpan = 10 * kNodeUpkeepIntervalMs;
  const int kMostChecks = int(kSpan / kNodeUpkeepIntervalMs) + 1;
  // Waiting for its address, and built: an interface query (a socket, or a
  // list) once per interval, never a send.
  for (const std::string &intf : {kLateAddr, Ns().addr}) {
    SCOPED_TRACE("intf_addr " + intf);
    CInstance *inst = Start(3, intf, "1-3");
    Service();
    EXPECT_EQ(Int(inst, kOutActive), intf == Ns().addr ? 1 : 0);
    const recoverytest::SystemCalls start = Calls();
    RunFor(kSpan);
    const int queries = Calls().sockets - start.sockets + Calls().interfaceLists - start.interfaceLists;
    EXPECT_GE(queries, kMostChecks - 1);
    EXPECT_LE(queries, kMostChecks);
    EXPECT_EQ(Calls().sends, start.sends);
    mHost.Dispose(*inst);
  }
}

// The host serves every instance each ms: the instances of an interface
// share one look at its two sockets per tick, and an idle tick reads nothing.
TEST_F(BeamcatchRecoveryTest, AnIdleTickIsOneLookPerInterface) {
  std::vector<CInstance *> insts;
  for (int universe = 0; universe < 6; ++universe) insts.push_back(Start(universe, Ns().addr, "1"));
  RunFor(50); // the start-up replies come back and are read
  for (CInstance *inst : insts) ASSERT_EQ(Int(inst, kOutActive), 1);
  const int kTicks = 100;
  recoverytest::SystemCalls start = Calls();
  RunFor(kTicks);
  EXPECT_EQ(Calls().waits - start.waits, kTicks);
  EXPECT_EQ(Calls().reads, start.reads);

  Send(5, {77});
  Deliver();
  EXPECT_EQ(ChannelLevels(insts[5]), std::vector<int32_t>{77});
  EXPECT_GE(Calls().reads - start.reads, 1);
  start = Calls();
  RunFor(kTicks);
  EXPECT_EQ(Calls().waits - start.waits, kTicks);
  EXPECT_EQ(Calls().reads, start.reads);
  for (CInstance *inst : insts) mHost.Dispose(*inst);
}

} // namespace
