// The engine on Winsock: interface choice from the adapter list, receiving
// (own-datagram drop, oversized datagrams, connection resets), sending,
// Winsock start and release, and the error texts. The WithPeer cases work
// with the Linux runner, which acts for the peer namespace.
#include "artnet/fixture.h"
#include "win_support.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using beamwin::Ip;
using beamwin::Ns;
using beamwin::Say;
using beamwin::WinUdpSocket;

class WinEngineTest : public beamtest::EngineTest {
protected:
  void Stop(artnet_node n) { artnet_stop(n); }

  // Receives until nothing is pending; the lengths of what was accepted.
  std::vector<artnet_packet_s> DrainNode(artnet_node n, int *dropped) {
    std::vector<artnet_packet_s> accepted;
    artnet_packet_s p;
    for (int i = 0; i < 100; ++i) {
      int ret = artnet_net_recv(n, &p, 0);
      if (ret == RECV_NO_DATA) break;
      EXPECT_EQ(ret, ARTNET_OK) << errors.Last();
      if (ret != ARTNET_OK) break;
      if (p.length == 0)
        ++*dropped;
      else
        accepted.push_back(p);
    }
    return accepted;
  }
};

std::vector<uint8_t> Pattern(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 7 + 3);
  return bytes;
}

// "Art-Net", opcode (low byte first), protocol version 14.
std::vector<uint8_t> Header(uint16_t opcode, size_t length) {
  std::vector<uint8_t> d(length);
  std::memcpy(d.data(), "Art-Net", 8);
  d[8] = uint8_t(opcode);
  d[9] = uint8_t(opcode >> 8);
  d[11] = 14;
  return d;
}

// An ArtPoll in a packet record addressed to "to".
void PollPacket(artnet_packet_s *p, const std::string &to) {
  std::memset(p, 0, sizeof *p);
  std::vector<uint8_t> poll = Header(ARTNET_POLL, 14);
  std::memcpy(p->data, poll.data(), poll.size());
  p->length = int32_t(poll.size());
  p->to = Ip(to);
}

std::vector<uint8_t> ArtDmx(uint8_t universe, const std::vector<uint8_t> &frame) {
  std::vector<uint8_t> d = Header(ARTNET_DMX, 18 + frame.size());
  d[14] = universe;
  d[16] = uint8_t(frame.size() >> 8);
  d[17] = uint8_t(frame.size());
  std::memcpy(d.data() + 18, frame.data(), frame.size());
  return d;
}

// The adapter as the system lists it, for the hardware address.
std::vector<uint8_t> AdapterHardwareAddress() {
  ULONG size = 0;
  GetAdaptersInfo(nullptr, &size);
  std::vector<unsigned char> buffer(size);
  auto *info = reinterpret_cast<IP_ADAPTER_INFO *>(buffer.data());
  if (GetAdaptersInfo(info, &size) != NO_ERROR) return {};
  return std::vector<uint8_t>(info->Address, info->Address + 6);
}

TEST_F(WinEngineTest, AdapterListGivesAddressComputedBroadcastAndHardwareAddress) {
  artnet_node first = ExpectInterface("", Ip(Ns().addr), Ip(Ns().bcast));
  ASSERT_NE(first, nullptr);
  std::vector<uint8_t> hw = AdapterHardwareAddress();
  EXPECT_EQ(std::vector<uint8_t>(first->hw_addr, first->hw_addr + 6), hw);
  EXPECT_NE(hw, std::vector<uint8_t>(6, 0));
  ExpectInterface(Ns().addr2, Ip(Ns().addr2), Ip(Ns().bcast));
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
}

// Loopback is no Ethernet adapter, so it is never in the list.
TEST_F(WinEngineTest, UnusableAddressesAreRefused) {
  ExpectUnusableAddressesRefused(Ns().peerAddr);
  // The adapter list has no loopback: it is no interface here.
  errors.Clear();
  EXPECT_EQ(NewNode("127.0.0.1"), nullptr);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(errors.messages[0], "artnet error: Cannot find ip 127.0.0.1");
}

// Wine binds a socket given an interface address to the wildcard address
// (so that it sees broadcasts, as on Windows), so datagrams from this side
// always carry the first address; another source is the peer namespace,
// where the runner sends what "@PEERSEND" lines ask for.
void PeerSends(const std::vector<uint8_t> &bytes) { Say("PEERSEND", beamwin::Hex(bytes.data(), bytes.size())); }

bool WaitReadable(artnet_node n, int ms) {
  WSAPOLLFD pfd{SOCKET(n->sd), POLLRDNORM, 0};
  return WSAPoll(&pfd, 1, ms) > 0;
}

// Only what the node sent comes back dropped (its start-up ArtPoll and
// ArtTodRequest); another program's datagram from this computer's address is
// taken like the peer's. What goes to 127.0.0.1 never reaches the node's
// socket, which is on the interface's address.
TEST_F(WinEngineTest, ReceiveDropsOnlyItsOwnDatagrams) {
  artnet_node n = StartedNode(Ns().addr);
  std::vector<uint8_t> datagram(20, 0x11);
  WinUdpSocket own("", 7000);
  WinUdpSocket loop("127.0.0.1", 7001);
  own.SendTo(Ns().addr, datagram);
  loop.SendTo("127.0.0.1", datagram);
  PeerSends(Pattern(20));

  int dropped = 0;
  std::vector<std::vector<uint8_t>> accepted;
  artnet_packet_s p;
  for (int i = 0; i < 20 && accepted.size() < 2; ++i) {
    ASSERT_EQ(artnet_net_recv(n, &p, 5), ARTNET_OK) << errors.Last();
    if (p.length == 0)
      ++dropped;
    else
      accepted.emplace_back(p.data, p.data + p.length);
  }
  std::sort(accepted.begin(), accepted.end());
  std::vector<std::vector<uint8_t>> expected = {datagram, Pattern(20)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(accepted, expected);
  EXPECT_EQ(dropped, 2); // start-up ArtPoll and ArtTodRequest
  EXPECT_EQ(artnet_net_recv(n, &p, 0), RECV_NO_DATA);
}

TEST_F(WinEngineTest, ZeroWaitFindsNothingWithoutAnError) {
  artnet_node n = StartedNode(Ns().addr);
  int dropped = 0;
  DrainNode(n, &dropped);
  errors.Clear();
  artnet_packet_s p;
  p.length = 99;
  EXPECT_EQ(artnet_net_recv(n, &p, 0), RECV_NO_DATA); // WSAEWOULDBLOCK is "no data"
  EXPECT_EQ(p.length, 0);
  EXPECT_EQ(artnet_read(n, 0), ARTNET_OK);
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();

  // A wait returns as soon as a datagram is there.
  WinUdpSocket own("", 7000);
  own.SendTo(Ns().addr, std::vector<uint8_t>(12, 0x22));
  DWORD before = GetTickCount();
  EXPECT_EQ(artnet_net_recv(n, &p, 5), ARTNET_OK);
  EXPECT_LT(GetTickCount() - before, 2000u);
  EXPECT_EQ(p.length, 12); // another program's, from this computer's address
}

TEST_F(WinEngineTest, OversizedDatagramKeepsItsFirst1228BytesOrIsDropped) {
  artnet_node n = StartedNode(Ns().addr, ARTNET_TYPE_NODE);
  int dropped = 0;
  DrainNode(n, &dropped);
  PeerSends(Pattern(1500));
  ASSERT_TRUE(WaitReadable(n, 5000));
  artnet_packet_s p;
  p.length = 99;
  ASSERT_EQ(artnet_net_recv(n, &p, 0), ARTNET_OK) << errors.Last();
  if (p.length != 0) {
    // The sender is known: the first 1228 bytes, as a POSIX receive keeps them.
    ASSERT_EQ(p.length, 1228);
    EXPECT_EQ(p.from, Ip(Ns().peerAddr));
    EXPECT_EQ(std::vector<uint8_t>(p.data, p.data + 1228), Pattern(1228));
  }
  Say("WINSOCK", std::string("oversized datagram in the engine: ") +
                     (p.length ? "first 1228 bytes kept" : "dropped (no sender address)"));
  EXPECT_EQ(artnet_net_recv(n, &p, 0), RECV_NO_DATA);

  // artnet_read goes on past an oversized ArtDmx to the frame behind it.
  ASSERT_EQ(artnet_set_port_type(n, 0, ARTNET_PORT_ENABLE_OUTPUT, ARTNET_DATA_DMX), ARTNET_OK);
  ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_OUTPUT, 3), ARTNET_OK);
  DrainNode(n, &dropped);
  std::vector<uint8_t> oversized = ArtDmx(3, Pattern(512));
  oversized.resize(1400, 0xEE);
  PeerSends(oversized);
  PeerSends(ArtDmx(3, {1, 2, 3, 4}));
  errors.Clear();
  int length = 0;
  uint8_t *dmx = nullptr;
  for (int i = 0; i < 100 && length != 4; ++i) {
    if (WaitReadable(n, 100)) {
      EXPECT_EQ(artnet_read(n, 0), ARTNET_OK);
    }
    dmx = artnet_read_dmx(n, 0, &length);
  }
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
  ASSERT_NE(dmx, nullptr);
  ASSERT_EQ(length, 4);
  EXPECT_EQ(std::vector<uint8_t>(dmx, dmx + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(WinEngineTest, UnicastToAClosedPortDoesNotStopReceiving) {
  // Nothing listens on the peer's Art-Net port in this run.
  artnet_node n = StartedNode(Ns().addr);
  int dropped = 0;
  DrainNode(n, &dropped);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(artnet_send_poll(n, Ns().peerAddr.c_str(), artnet_ttm_value_t(0)), ARTNET_OK);
  Sleep(100); // the peer's port-unreachable answers arrive
  PeerSends(Pattern(16));
  ASSERT_TRUE(WaitReadable(n, 5000));
  errors.Clear();
  std::vector<artnet_packet_s> accepted;
  artnet_packet_s p;
  for (int i = 0; i < 10 && accepted.empty(); ++i) {
    ASSERT_EQ(artnet_net_recv(n, &p, 1), ARTNET_OK) << errors.Last();
    if (p.length) accepted.push_back(p);
  }
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].from, Ip(Ns().peerAddr));
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
  EXPECT_EQ(artnet_send_poll(n, Ns().peerAddr.c_str(), artnet_ttm_value_t(0)), ARTNET_OK);
  Sleep(100);
  EXPECT_EQ(artnet_read(n, 0), ARTNET_OK);
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
}

// What Wine's Winsock itself does with the two datagram faults; the engine
// tests above must pass whatever it shows.
TEST(WinsockFaults, ReportWhatThisWinsockShows) {
  WinUdpSocket receiver(Ns().addr, 7010);
  WinUdpSocket sender("", 7011);
  sender.SendTo(Ns().addr, Pattern(1500), 7010);
  Sleep(50);
  char small[1228];
  sockaddr_in from{};
  int fromLength = sizeof from;
  int n = recvfrom(SOCKET(receiver.handle()), small, sizeof small, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
  int error = n < 0 ? WSAGetLastError() : 0;
  Say("WINSOCK", "oversized datagram: recvfrom " + std::to_string(n) + ", error " + std::to_string(error) +
                     ", sender address given " + (from.sin_family == AF_INET ? "yes" : "no") + ", first bytes kept " +
                     (std::memcmp(small, Pattern(1228).data(), 1228) == 0 ? "yes" : "no"));
  EXPECT_TRUE(n == 1228 || error == WSAEMSGSIZE) << n << " " << error;

  // Default reporting: a unicast to a closed port, then a receive.
  sender.SendTo(Ns().peerAddr, {1, 2, 3}, 6454);
  Sleep(100);
  u_long nonblocking = 1;
  ioctlsocket(SOCKET(sender.handle()), FIONBIO, &nonblocking);
  n = recv(SOCKET(sender.handle()), small, sizeof small, 0);
  error = n < 0 ? WSAGetLastError() : 0;
  Say("WINSOCK",
      "receive after a unicast to a closed port: recv " + std::to_string(n) + ", error " + std::to_string(error));
  EXPECT_TRUE(error == WSAECONNRESET || error == WSAEWOULDBLOCK) << error;
}

TEST_F(WinEngineTest, StandbySendsNothing) {
  artnet_node n = NewNode(Ns().addr);
  artnet_packet_s p;
  PollPacket(&p, Ns().addr2);
  EXPECT_EQ(artnet_net_send(n, &p), ARTNET_ERR_ACTION);
  EXPECT_EQ(artnet_send_tod_request(n), ARTNET_ERR_ACTION);
  EXPECT_TRUE(sent.empty());
}

TEST_F(WinEngineTest, EveryNodeHoldsWinsockUntilItStops) {
  ASSERT_FALSE(beamwin::WinsockStarted());
  artnet_node a = StartedNode(Ns().addr);
  artnet_node b = StartedNode(Ns().addr2);
  EXPECT_NE(a->sd, b->sd);
  Stop(a);
  // A close of something that is not a socket releases nothing.
  EXPECT_EQ(artnet_net_close(-1), ARTNET_OK);
  EXPECT_TRUE(beamwin::WinsockStarted());
  // b still sends and receives.
  artnet_packet_s p;
  PollPacket(&p, Ns().addr);
  ASSERT_EQ(artnet_net_send(b, &p), ARTNET_OK) << errors.Last();
  {
    WinUdpSocket other("", 7020);
    other.SendTo(Ns().addr2, Pattern(24));
    Sleep(50);
  }
  int dropped = 0;
  bool got = false;
  for (const auto &q : DrainNode(b, &dropped))
    got = got || std::vector<uint8_t>(q.data, q.data + q.length) == Pattern(24);
  EXPECT_TRUE(got);
  Stop(b);
  {
    WinUdpSocket probe(Ns().addr, 7021); // holds its own start
  }
  EXPECT_FALSE(beamwin::WinsockStarted());
}

TEST_F(WinEngineTest, JoinRingSharesOneSocketAndOneWinsockStart) {
  ASSERT_FALSE(beamwin::WinsockStarted());
  artnet_node a = StartedNode(Ns().addr);
  artnet_node b = NewNode(Ns().addr);
  ASSERT_EQ(artnet_join(a, b), ARTNET_OK);
  ASSERT_EQ(artnet_start(b), ARTNET_OK);
  EXPECT_EQ(b->sd, a->sd);
  Stop(a); // b takes the socket over, with the start that opened it
  EXPECT_TRUE(beamwin::WinsockStarted());
  artnet_packet_s p;
  PollPacket(&p, Ns().addr2);
  EXPECT_EQ(artnet_net_send(b, &p), ARTNET_OK) << errors.Last();
  int dropped = 0;
  DrainNode(b, &dropped);
  EXPECT_GE(dropped, 1); // b's own poll came back on the shared socket
  Stop(b);
  EXPECT_FALSE(beamwin::WinsockStarted());
}

TEST_F(WinEngineTest, DestroyingARunningNodeReleasesItsSocketAndWinsock) {
  artnet_node a = artnet_new(Ns().addr.c_str(), 0);
  artnet_node b = artnet_new(Ns().addr.c_str(), 0);
  ASSERT_EQ(artnet_start(a), ARTNET_OK) << errors.Last();
  ASSERT_EQ(artnet_join(a, b), ARTNET_OK);
  ASSERT_EQ(artnet_start(b), ARTNET_OK) << errors.Last();
  EXPECT_EQ(artnet_destroy(a), ARTNET_OK);
  // b took the shared socket over and still sends on it.
  EXPECT_TRUE(beamwin::WinsockStarted());
  EXPECT_EQ(artnet_send_poll(b, nullptr, ARTNET_TTM_REPLY_ON_CHANGE), ARTNET_OK) << errors.Last();
  EXPECT_EQ(artnet_destroy(b), ARTNET_OK);
  EXPECT_FALSE(beamwin::WinsockStarted());
}

TEST_F(WinEngineTest, FailedStartReportsAndReleasesWinsock) {
  {
    // A port held without address reuse makes the node's bind fail.
    WinUdpSocket holder(Ns().addr, 6454, false);
    artnet_node n = NewNode(Ns().addr);
    EXPECT_EQ(artnet_start(n), ARTNET_ERR_NET);
    // Windows says WSAEADDRINUSE, Wine WSAEACCES.
    EXPECT_TRUE(errors.Last() == "artnet error: Failed to bind to socket " + std::to_string(WSAEADDRINUSE) ||
                errors.Last() == "artnet error: Failed to bind to socket " + std::to_string(WSAEACCES))
        << errors.Last();
    EXPECT_EQ(n->mode, ARTNET_MODE_STANDBY);
    EXPECT_EQ(n->sd, -1);
  }
  EXPECT_FALSE(beamwin::WinsockStarted());
}

TEST_F(WinEngineTest, ErrorTextIsTheWinsockNumberWithinItsBuffer) {
  artnet_node n = StartedNode(Ns().addr);
  int32_t sd = n->sd;
  n->sd = 0x7ffffff0; // not a socket
  artnet_packet_s p;
  errors.Clear();
  EXPECT_EQ(artnet_net_recv(n, &p, 0), ARTNET_ERR_NET);
  EXPECT_EQ(errors.Last(), "artnet error: Recvfrom error " + std::to_string(WSAENOTSOCK));
  PollPacket(&p, Ns().addr2);
  n->report_code = 1;
  EXPECT_EQ(artnet_net_send(n, &p), ARTNET_ERR_NET);
  EXPECT_EQ(errors.Last(), "artnet error: Sendto failed: " + std::to_string(WSAENOTSOCK));
  EXPECT_EQ(n->report_code, 0x0005);
  n->sd = sd;

  // Numbers longer than nine digits are cut, never written past the buffer.
  const struct {
    int error;
    const char *text;
  } cases[] = {{10054, "10054"}, {2147483647, "214748364"}, {-2147483647 - 1, "-21474836"}, {0, "0"}};
  for (const auto &c : cases) {
    WSASetLastError(c.error);
    EXPECT_STREQ(artnet_net_last_error(), c.text);
  }
}

TEST_F(WinEngineTest, FdSetTakesTheSocket) {
  artnet_node n = StartedNode(Ns().addr);
  fd_set set;
  FD_ZERO(&set);
  ASSERT_EQ(artnet_set_fdset(n, &set), ARTNET_OK);
  EXPECT_TRUE(FD_ISSET(SOCKET(n->sd), &set));
  // One socket only: one bound to the address would get the broadcasts again.
  EXPECT_EQ(set.fd_count, 1u);
  EXPECT_EQ(n->own_sd, -1);
  int32_t sds[ARTNET_MAX_SOCKETS];
  EXPECT_EQ(artnet_get_sds(n, sds), 1);
  EXPECT_EQ(sds[0], n->sd);
  timeval zero = {0, 0};
  EXPECT_EQ(select(0, &set, nullptr, nullptr, &zero), 1); // the start-up broadcasts wait
}

// Errors without a sink go to the event log; the runner reads what Wine's
// event log shows on stderr.
TEST(WinEventLog, ErrorsBecomeErrorEvents) {
  EXPECT_EQ(artnet_new("10.99.0.77", 0), nullptr);
  std::string longName(3000, 'x');
  EXPECT_EQ(artnet_new(longName.c_str(), 0), nullptr); // cut at 2047 bytes
}

// With the runner: it reads the "@SENT" lines and compares them with what a
// plain socket in the peer namespace received.
TEST_F(WinEngineTest, WithPeerBroadcastsReachAPlainPeerSocket) {
  artnet_node n = NewNode(Ns().addr);
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(artnet_start(n), ARTNET_OK); // a server: its start-up broadcasts count too
  ASSERT_EQ(artnet_set_port_type(n, 0, ARTNET_PORT_ENABLE_INPUT, ARTNET_DATA_DMX), ARTNET_OK);
  ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_INPUT, 5), ARTNET_OK);
  std::vector<uint8_t> frame = Pattern(512);
  ASSERT_EQ(artnet_send_dmx(n, 0, 512, frame.data(), nullptr), ARTNET_OK);
  ASSERT_FALSE(sent.empty());
  for (const auto &packet : sent) Say("SENT", beamwin::Hex(packet.bytes.data(), packet.bytes.size()));
}

// With the runner: a Linux engine node in the peer namespace named "Peer
// Linux Node" takes DMX on universe 1 and sends each frame back on universe 2.
TEST_F(WinEngineTest, WithPeerPollReplyAndDmxWithALinuxNode) {
  artnet_node n = NewNode(Ns().addr);
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(artnet_set_port_type(n, 0, ARTNET_PORT_ENABLE_INPUT, ARTNET_DATA_DMX), ARTNET_OK);
  ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_INPUT, 1), ARTNET_OK);
  ASSERT_EQ(artnet_set_port_type(n, 1, ARTNET_PORT_ENABLE_OUTPUT, ARTNET_DATA_DMX), ARTNET_OK);
  ASSERT_EQ(artnet_set_port_addr(n, 1, ARTNET_DIR_OUTPUT, 2), ARTNET_OK);
  int frames = 0;
  ASSERT_EQ(
      artnet_set_dmx_handler(
          n, [](artnet_node, int port, void *user) { return port == 1 ? ++*static_cast<int *>(user), 0 : 0; }, &frames),
      ARTNET_OK);
  ASSERT_EQ(artnet_start(n), ARTNET_OK); // a server polls at start

  auto serviceUntil = [&](auto done) {
    for (int i = 0; i < 100 && !done(); ++i) {
      WSAPOLLFD pfd{SOCKET(n->sd), POLLRDNORM, 0};
      if (WSAPoll(&pfd, 1, 100) > 0) {
        EXPECT_EQ(artnet_read(n, 0), ARTNET_OK) << errors.Last();
      }
    }
  };
  artnet_node_entry peer = nullptr;
  serviceUntil([&] {
    for (artnet_node_entry e = artnet_nl_first(artnet_get_nl(n)); e; e = artnet_nl_next(artnet_get_nl(n)))
      if (std::strncmp(reinterpret_cast<const char *>(e->long_name), "Peer Linux Node", 64) == 0) peer = e;
    return peer != nullptr;
  });
  ASSERT_NE(peer, nullptr) << "no ArtPollReply from the Linux node";
  uint32_t peerIp;
  std::memcpy(&peerIp, peer->ip, 4);
  EXPECT_EQ(peerIp, Ip(Ns().peerAddr));
  EXPECT_EQ(peer->sw_out[0], 1);

  std::vector<uint8_t> frame = Pattern(512);
  ASSERT_EQ(artnet_send_dmx(n, 0, 512, frame.data(), peer), ARTNET_OK);
  serviceUntil([&] { return frames > 0; });
  ASSERT_EQ(frames, 1);
  int length = 0;
  uint8_t *back = artnet_read_dmx(n, 1, &length);
  ASSERT_EQ(length, 512);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 512), frame);
}

} // namespace

int main(int argc, char **argv) {
  beamwin::RequireTestAdapters();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
