// A network that refuses or drops what the node sends, and nodes destroyed
// while they run: no socket is left behind, a refused start still receives,
// and repeated send errors are reported once per interval.
#include "fixture.h"
#include "artnet/packets.h"
#include "support/net_change.h"
#include "support/netns.h"
#include "support/open_sockets.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>

namespace {

using beamtest::EngineTest;
using beamtest::FakeClock;
using beamtest::Ip;
using beamtest::kSocketsPerNode;
using beamtest::NetworkChange;
using beamtest::Ns;
using beamtest::OpenSockets;
using beamtest::UdpSocket;

// The next sends of this process fail with this error, as the system's
// would under load or a firewall; the datagram is not sent.
int sFailSends = 0;
int sFailErrno = 0;

} // namespace

extern "C" ssize_t sendto(int fd, const void *data, size_t length, int flags, const struct sockaddr *to,
                          socklen_t toLength) {
  using SendTo = ssize_t (*)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);
  static SendTo sReal = reinterpret_cast<SendTo>(dlsym(RTLD_NEXT, "sendto"));
  if (sFailSends > 0) {
    --sFailSends;
    errno = sFailErrno;
    return -1;
  }
  return sReal(fd, data, length, flags, to, toLength);
}

namespace {

class RecoveryTest : public EngineTest {
protected:
  static void FailSends(int count, int error) {
    sFailSends = count;
    sFailErrno = error;
  }
  ~RecoveryTest() override { FailSends(0, 0); }

  // The report text of the last poll reply n sent, as "0005 [0001] lumenode".
  std::string LastReport() const {
    std::vector<beamtest::SentPacket> replies = SentOfType(ARTNET_REPLY);
    if (replies.empty()) return "";
    const std::vector<uint8_t> &d = replies.back().bytes;
    return std::string(reinterpret_cast<const char *>(d.data() + REPLY_NODE_REPORT));
  }

  // A datagram from the peer to n's address, read by n: true when n's ArtDmx
  // handler saw it.
  bool ReceivesFromPeer(artnet_node n) {
    artnet_set_port_type(n, 0, ARTNET_PORT_ENABLE_OUTPUT, ARTNET_DATA_DMX);
    artnet_set_port_addr(n, 0, ARTNET_DIR_OUTPUT, 3);
    int calls = 0;
    artnet_set_dmx_handler(
        n, [](artnet_node, int, void *user) { return ++*static_cast<int *>(user), 0; }, &calls);
    UdpSocket peer(true, "", 7001);
    std::vector<uint8_t> dmx(ARTNET_MAX_PACKET);
    const uint8_t levels[] = {1, 2, 3};
    dmx.resize(size_t(pack_dmx(dmx.data(), 0, 0, 3, levels, 3)));
    peer.SendTo(Ns().addr, dmx);
    peer.Flush(Ns().addr);
    artnet_read(n, 0);
    artnet_set_dmx_handler(n, nullptr, nullptr);
    return calls == 1;
  }

  FakeClock clock;
};

TEST_F(RecoveryTest, DestroyingARunningNodeLeavesNoSocket) {
  const int before = OpenSockets();
  // Alone: its socket closes with it.
  artnet_node alone = artnet_new(Ns().addr.c_str(), 0);
  ASSERT_EQ(artnet_start(alone), ARTNET_OK);
  EXPECT_EQ(OpenSockets(), before + kSocketsPerNode);
  EXPECT_EQ(artnet_destroy(alone), ARTNET_OK);
  EXPECT_EQ(OpenSockets(), before);

  // In a ring, whichever goes first, the other keeps the shared socket and
  // goes on receiving; the last one closes it.
  for (bool masterFirst : {true, false}) {
    SCOPED_TRACE(masterFirst ? "the socket's owner first" : "the joined node first");
    artnet_node master = artnet_new(Ns().addr.c_str(), 0);
    artnet_node joined = artnet_new(Ns().addr.c_str(), 0);
    ASSERT_EQ(artnet_start(master), ARTNET_OK);
    ASSERT_EQ(artnet_join(master, joined), ARTNET_OK);
    ASSERT_EQ(artnet_start(joined), ARTNET_OK);
    EXPECT_EQ(OpenSockets(), before + kSocketsPerNode);
    artnet_node first = masterFirst ? master : joined;
    artnet_node rest = masterFirst ? joined : master;
    EXPECT_EQ(artnet_destroy(first), ARTNET_OK);
    EXPECT_EQ(OpenSockets(), before + kSocketsPerNode);
    EXPECT_TRUE(ReceivesFromPeer(rest));
    EXPECT_EQ(artnet_send_poll(rest, nullptr, ARTNET_TTM_REPLY_ON_CHANGE), ARTNET_OK) << errors.Last();
    EXPECT_EQ(artnet_destroy(rest), ARTNET_OK);
    EXPECT_EQ(OpenSockets(), before);
  }
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
}

TEST_F(RecoveryTest, StartWhoseAnnouncementsAreRefusedIsStarted) {
  const struct {
    artnet_node_type type;
    uint16_t announcement;
  } cases[] = {{ARTNET_TYPE_SERVER, ARTNET_POLL}, {ARTNET_TYPE_NODE, ARTNET_REPLY}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.type));
    NetworkChange network;
    network.RemoveRoutes();
    errors.Clear();
    sent.clear();
    const int before = OpenSockets();
    artnet_node n = NewNode(Ns().addr);
    artnet_set_node_type(n, c.type);
    EXPECT_EQ(artnet_start(n), ARTNET_OK);
    EXPECT_EQ(n->mode, ARTNET_MODE_ON);
    EXPECT_EQ(OpenSockets(), before + kSocketsPerNode);
    EXPECT_EQ(errors.messages, std::vector<std::string>{"artnet error: Sendto failed: Network is unreachable"});
    EXPECT_EQ(n->report_code, ARTNET_RC_UDP_FAIL);
    EXPECT_TRUE(sent.empty());

    // Back on the network: the first reply still tells of the failure, the
    // one after it no longer.
    network.Restore();
    EXPECT_EQ(artnet_send_poll_reply(n), ARTNET_OK) << errors.Last();
    EXPECT_EQ(LastReport().substr(0, 4), "0005");
    EXPECT_EQ(artnet_send_poll_reply(n), ARTNET_OK) << errors.Last();
    EXPECT_EQ(LastReport().substr(0, 4), "0001");
    EXPECT_TRUE(ReceivesFromPeer(n));
    EXPECT_EQ(artnet_stop(n), ARTNET_OK);
    EXPECT_EQ(OpenSockets(), before);
  }
}

TEST_F(RecoveryTest, RefusedSendsAreReportedOncePerInterval) {
  artnet_node n = StartedNode(Ns().addr);
  const int refusals[] = {EPERM, EACCES, EHOSTUNREACH, ENETUNREACH};
  for (int error : refusals) {
    SCOPED_TRACE(error);
    errors.Clear();
    clock.Advance(SEND_REPORT_SECONDS);
    const int32_t counted = n->refused.count;
    FailSends(5, error);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(artnet_send_poll(n, nullptr, ARTNET_TTM_REPLY_ON_CHANGE), ARTNET_ERR_NET);
    const std::string report = std::string("artnet error: Sendto failed: ") + strerror(error);
    EXPECT_EQ(errors.messages, std::vector<std::string>{report});
    EXPECT_EQ(n->refused.count, counted + 5);
    EXPECT_EQ(n->report_code, ARTNET_RC_UDP_FAIL);

    // Still refused one second short of the interval: quiet; at the interval: once more.
    clock.Advance(SEND_REPORT_SECONDS - 1);
    FailSends(1, error);
    artnet_send_poll(n, nullptr, ARTNET_TTM_REPLY_ON_CHANGE);
    EXPECT_EQ(errors.messages.size(), 1u);
    clock.Advance(1);
    FailSends(1, error);
    artnet_send_poll(n, nullptr, ARTNET_TTM_REPLY_ON_CHANGE);
    EXPECT_EQ(errors.messages.size(), 2u);

    EXPECT_EQ(artnet_send_poll(n, nullptr, ARTNET_TTM_REPLY_ON_CHANGE), ARTNET_OK);
    EXPECT_EQ(n->report_code, ARTNET_RC_POWER_OK);
  }
}

TEST_F(RecoveryTest, DroppedDatagramsAreCountedNotFailures) {
  artnet_node n = StartedNode(Ns().addr);
  artnet_set_port_type(n, 0, ARTNET_PORT_ENABLE_INPUT, ARTNET_DATA_DMX);
  artnet_set_port_addr(n, 0, ARTNET_DIR_INPUT, 1);
  const uint8_t levels[3] = {1, 2, 3};
  const int drops[] = {ENOBUFS, EAGAIN};
  for (int error : drops) {
    SCOPED_TRACE(error);
    errors.Clear();
    clock.Advance(SEND_REPORT_SECONDS);
    sent.clear();
    const int32_t counted = n->dropped.count;
    FailSends(4, error);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(artnet_send_dmx(n, 0, 3, levels, nullptr), ARTNET_OK);
    EXPECT_EQ(n->dropped.count, counted + 4);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(n->report_code, ARTNET_RC_POWER_OK);
    const std::string reason = strerror(error);
    EXPECT_EQ(errors.messages, std::vector<std::string>{"artnet error: Sendto dropped 1 datagram(s): " + reason});

    // The next report, an interval on, counts every drop since the last.
    clock.Advance(SEND_REPORT_SECONDS);
    FailSends(1, error);
    EXPECT_EQ(artnet_send_dmx(n, 0, 3, levels, nullptr), ARTNET_OK);
    ASSERT_EQ(errors.messages.size(), 2u);
    EXPECT_EQ(errors.messages[1], "artnet error: Sendto dropped 4 datagram(s): " + reason);

    EXPECT_EQ(artnet_send_dmx(n, 0, 3, levels, nullptr), ARTNET_OK);
    EXPECT_EQ(SentOfType(ARTNET_DMX).size(), 1u);
  }
}

TEST_F(RecoveryTest, OtherSendErrorsAreReportedEachTime) {
  artnet_node n = StartedNode(Ns().addr);
  errors.Clear();
  FailSends(3, EMSGSIZE);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(artnet_send_poll(n, nullptr, ARTNET_TTM_REPLY_ON_CHANGE), ARTNET_ERR_NET);
  EXPECT_EQ(errors.messages,
            std::vector<std::string>(3, std::string("artnet error: Sendto failed: ") + strerror(EMSGSIZE)));
  EXPECT_EQ(n->report_code, ARTNET_RC_UDP_FAIL);
}

// The node's address leaves the interface: its own-address socket refuses to
// send, so the node gives it up and sends from the wildcard socket, quietly,
// until its owner builds it on the new address. A refusal with the address
// still there keeps both sockets.
TEST_F(RecoveryTest, NodeWhoseAddressWentSendsFromTheWildcardSocket) {
  NetworkChange network;
  UdpSocket peer(true, "", 6454);
  artnet_node n = StartedNode(Ns().addr);
  artnet_node other = StartedNode(Ns().addr2);
  ASSERT_GE(n->own_sd, 0);
  peer.Drain(50);
  const int open = OpenSockets();

  FailSends(1, EPERM);
  EXPECT_EQ(artnet_send_poll(other, nullptr, ARTNET_TTM_REPLY_ON_CHANGE), ARTNET_ERR_NET);
  EXPECT_GE(other->own_sd, 0) << "its address is still there";
  EXPECT_EQ(errors.Last(), std::string("artnet error: Sendto failed: ") + strerror(EPERM));

  network.SetAddresses({Ns().addr2});
  errors.Clear();
  EXPECT_EQ(artnet_send_poll(n, nullptr, ARTNET_TTM_REPLY_ON_CHANGE), ARTNET_OK) << errors.Last();
  EXPECT_EQ(n->own_sd, -1);
  EXPECT_EQ(OpenSockets(), open - 1);
  int32_t sds[ARTNET_MAX_SOCKETS];
  EXPECT_EQ(artnet_get_sds(n, sds), 1);
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
  std::vector<uint8_t> got;
  uint32_t from = 0;
  ASSERT_TRUE(peer.Receive(got, &from, 2000));
  EXPECT_EQ(from, Ip(Ns().addr2)) << "the wildcard socket sends from the address left";
  EXPECT_EQ(artnet_stop(n), ARTNET_OK);
  EXPECT_EQ(OpenSockets(), open - kSocketsPerNode);
}

TEST_F(RecoveryTest, AnAddressIsLookedForAmongTheInterfaces) {
  NetworkChange network;
  EXPECT_EQ(artnet_net_has_address(Ip(Ns().addr)), 1);
  EXPECT_EQ(artnet_net_has_address(Ip(Ns().addr2)), 1);
  EXPECT_EQ(artnet_net_has_address(Ip(Ns().peerAddr)), 0);
  EXPECT_EQ(artnet_net_has_address(Ip("127.0.0.1")), 1) << "loopback is an interface too";
  network.SetAddresses({Ns().addr2});
  EXPECT_EQ(artnet_net_has_address(Ip(Ns().addr)), 0);
  EXPECT_EQ(artnet_net_has_address(Ip(Ns().addr2)), 1);
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
}

} // namespace
