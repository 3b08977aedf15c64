// Network layer: interface choice, receiving with the own-address drop,
// sending rules and descriptor sets.
#include "fixture.h"
#include "artnet/packets.h"
#include "support/netns.h"
#include "support/open_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace {

using beamtest::EngineTest;
using beamtest::Ip;
using beamtest::Ns;
using beamtest::UdpSocket;

class NetworkTest : public EngineTest {};

TEST_F(NetworkTest, ChoosesFirstOrPreferredInterface) {
  ExpectInterface("", Ip(Ns().addr), Ip(Ns().bcast));
  ExpectInterface(Ns().addr2, Ip(Ns().addr2), Ip(Ns().bcast));
  ExpectInterface("127.0.0.1", Ip("127.0.0.1"), Ip("127.255.255.255")); // asked for, never by default
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
}

TEST_F(NetworkTest, UnusableAddressesAreRefused) {
  ExpectUnusableAddressesRefused(Ns().peerAddr);
  uint32_t addr = 0;
  EXPECT_EQ(artnet_net_inet_aton("10.0.0.300", &addr), ARTNET_ERR_ARG);
  EXPECT_EQ(artnet_net_inet_aton("255.255.255.255", &addr), ARTNET_OK);
  EXPECT_EQ(addr, 0xFFFFFFFFu);
}

TEST_F(NetworkTest, StartBroadcastsReachThePeer) {
  UdpSocket peer(true);
  StartedNode(Ns().addr);
  auto got = peer.Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 14u); // ArtPoll
  EXPECT_EQ(got[1].size(), 56u); // ArtTodRequest
}

// What the node sent comes back to it (its start-up poll and ArtTodRequest,
// a poll) and is dropped, known by what it sent. Everything other programs
// send is taken, from the node's own address (any port), from loopback, from
// the second address and from the peer. An ArtDmx at a node that takes none
// is kept off the queue by the system's socket filter where there is one;
// without it (detached, as where the system has none) it arrives and the
// dispatcher ignores it.
struct OwnDropCase {
  const char *name;
  bool detachFilter;
  size_t frames; // ArtDmx from the node's own address that arrive
};

class OwnDrop : public NetworkTest, public testing::WithParamInterface<OwnDropCase> {};

TEST_P(OwnDrop, OnlyWhatTheNodeSentIsDropped) {
  artnet_node n = StartedNode(Ns().addr);
  if (GetParam().detachFilter) {
    const int unused = 0;
    for (int sd : {n->sd, n->own_sd})
      ASSERT_EQ(setsockopt(sd, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused), 0) << std::strerror(errno);
  }
  artnet_send_poll(n, nullptr, ARTNET_TTM_REPLY_ON_CHANGE);
  artnet_packet_s p;
  std::vector<uint8_t> datagram(20, 0x11);
  std::vector<uint8_t> frame(530, 0);
  std::memcpy(frame.data(), "Art-Net\0\0\x50\0\x0e", 12);
  UdpSocket own(false, Ns().addr, 7000);
  UdpSocket loop(false, "127.0.0.1", 7001);
  UdpSocket other(false, Ns().addr2, 7002);
  UdpSocket peer(true, Ns().peerAddr, 7003);
  own.SendTo(Ns().addr, datagram);
  {
    // Gone before the unicast to loopback, which reaches one socket of the
    // wildcard address's port.
    UdpSocket ownPort(false, "", 6454);
    ownPort.SendTo(Ns().bcast, datagram);
  }
  loop.SendTo("127.0.0.1", datagram);
  other.SendTo(Ns().addr, datagram);
  peer.SendTo(Ns().addr, datagram);
  own.SendTo(Ns().addr, frame);
  usleep(50 * 1000);

  std::vector<uint32_t> accepted;
  size_t frames = 0;
  int dropped = 0;
  for (;;) {
    int ret = artnet_net_recv(n, &p, 0);
    if (ret == RECV_NO_DATA) break;
    ASSERT_EQ(ret, ARTNET_OK);
    if (p.length == 0) {
      dropped++;
      continue;
    }
    if (p.length == 530) {
      frames++;
      continue;
    }
    EXPECT_EQ(p.length, 20);
    accepted.push_back(p.from);
  }
  std::sort(accepted.begin(), accepted.end());
  std::vector<uint32_t> others{Ip(Ns().addr), Ip(Ns().addr), Ip("127.0.0.1"), Ip(Ns().addr2), Ip(Ns().peerAddr)};
  std::sort(others.begin(), others.end());
  EXPECT_EQ(accepted, others);
  EXPECT_EQ(frames, GetParam().frames);
  EXPECT_EQ(dropped, 3) << "the start-up poll, the ArtTodRequest and the poll";
  EXPECT_EQ(p.length, 0);
}

INSTANTIATE_TEST_SUITE_P(Receive, OwnDrop,
                         testing::Values(OwnDropCase{"FramesKeptOffTheQueue", false, 0},
                                         OwnDropCase{"FramesArrive", true, 1}),
                         [](const testing::TestParamInfo<OwnDropCase> &info) { return info.param.name; });

// A node that takes DMX has its own frames dropped by what it sent, and
// another program's identical frame from the same address is still taken:
// each sender gets its own copy back, no more.
// Another program on the node's address that sends copies of the node's own
// reply (a storm of them) is no node to list, and no clash to move off; a
// page of its own on the address is listed.
TEST_F(NetworkTest, CopiesOfItsOwnReplyAreNeverListed) {
  artnet_node n = StartedNode(Ns().addr);
  std::vector<uint8_t> copy(n->reply_template, n->reply_template + ARTNET_REPLY_LENGTH);
  std::vector<uint8_t> other = copy;
  other[REPLY_BIND_INDEX] = 2;
  other[REPLY_SW_OUT] = 0x07;
  {
    UdpSocket program(false, "", 6454);
    for (int i = 0; i < 20; ++i) program.SendTo(Ns().bcast, copy);
    program.SendTo(Ns().bcast, other);
  }
  usleep(50 * 1000);
  ASSERT_EQ(artnet_read(n, 0), ARTNET_OK) << errors.Last();
  artnet_node_list list = artnet_get_nl(n);
  ASSERT_EQ(artnet_nl_get_length(list), 1);
  artnet_node_entry e = artnet_nl_first(list);
  EXPECT_EQ(e->bind_index, 2);
  EXPECT_EQ(e->sw_out[0], 0x07);
  EXPECT_EQ(n->bind_index, 1) << "a copy is no clash";
}

TEST_F(NetworkTest, IdenticalFramesOfTwoProgramsOnOneAddress) {
  artnet_node n = NewNode(Ns().addr);
  ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_INPUT, 3), ARTNET_OK);
  ASSERT_EQ(artnet_set_port_addr(n, 1, ARTNET_DIR_OUTPUT, 3), ARTNET_OK);
  ASSERT_EQ(artnet_start(n), ARTNET_OK) << errors.Last();
  artnet_packet_s p;
  while (artnet_net_recv(n, &p, 0) != RECV_NO_DATA) {
  }
  const uint8_t level[1] = {42};
  ASSERT_EQ(artnet_send_dmx(n, 0, 1, level, nullptr), ARTNET_OK);
  std::vector<uint8_t> copy = sent.back().bytes;
  UdpSocket other(false, "", 6454);
  other.SendTo(Ns().bcast, copy);
  usleep(50 * 1000);
  int taken = 0, dropped = 0;
  while (artnet_net_recv(n, &p, 0) != RECV_NO_DATA) (p.length == 0 ? dropped : taken)++;
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(taken, 1);
}

TEST_F(NetworkTest, ZeroWaitReturnsAtOnceWhenNothingIsPending) {
  artnet_node n = StartedNode(Ns().addr);
  artnet_packet_s p;
  while (artnet_net_recv(n, &p, 0) != RECV_NO_DATA) {
  }
  p.length = 99;
  EXPECT_EQ(artnet_net_recv(n, &p, 0), RECV_NO_DATA);
  EXPECT_EQ(p.length, 0);
}

TEST_F(NetworkTest, StandbySendsNothing) {
  UdpSocket peer(true);
  artnet_node n = NewNode(Ns().addr);
  artnet_packet_s p;
  std::memset(&p, 0, sizeof p);
  p.to = Ip(Ns().peerAddr);
  p.length = pack_poll(p.data, 0);
  EXPECT_EQ(artnet_net_send(n, &p), ARTNET_ERR_ACTION);
  EXPECT_EQ(artnet_send_tod_request(n), ARTNET_ERR_ACTION);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(peer.Drain(100).empty());
}

TEST_F(NetworkTest, SocketFailuresAreReported) {
  {
    // A port held without address reuse makes the node's bind fail.
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(6454);
    sa.sin_addr.s_addr = Ip(Ns().addr);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    artnet_node n = NewNode(Ns().addr);
    EXPECT_EQ(artnet_start(n), ARTNET_ERR_NET);
    EXPECT_EQ(errors.Last(), "artnet error: Failed to bind to socket Address already in use (another program holds port 6454 "
                              "and shares it with no one)");
    EXPECT_EQ(n->mode, ARTNET_MODE_STANDBY);
    EXPECT_EQ(n->sd, -1);
    EXPECT_EQ(n->own_sd, -1);
    close(holder);
  }
  {
    // The node's address went away between artnet_new and artnet_start: the
    // wildcard socket opens, the own-address one cannot, and neither stays.
    const int before = beamtest::OpenSockets();
    artnet_node n = NewNode(Ns().addr);
    n->ip_addr = Ip(Ns().peerAddr);
    errors.Clear();
    EXPECT_EQ(artnet_start(n), ARTNET_ERR_NET);
    EXPECT_EQ(errors.Last(), "artnet error: Failed to bind to socket Cannot assign requested address");
    EXPECT_EQ(n->mode, ARTNET_MODE_STANDBY);
    EXPECT_EQ(n->sd, -1);
    EXPECT_EQ(n->own_sd, -1);
    EXPECT_EQ(beamtest::OpenSockets(), before);
  }
  errors.Clear();
  EXPECT_EQ(artnet_net_close(-1), ARTNET_ERR_NET);
  EXPECT_EQ(errors.Last(), "artnet error: Bad file descriptor");

  artnet_node n = StartedNode(Ns().addr);
  int sd = n->sd;
  int devnull = open("/dev/null", O_RDONLY);
  n->sd = devnull;
  artnet_packet_s p;
  EXPECT_EQ(artnet_net_recv(n, &p, 0), ARTNET_ERR_NET);
  EXPECT_EQ(errors.Last(), "artnet error: Recvfrom error Socket operation on non-socket");
  n->sd = sd;
  close(devnull);
}

TEST_F(NetworkTest, FdSetRefusesDescriptorsBeyondItsSize) {
  artnet_node n = NewNode(Ns().addr);
  fd_set set;
  FD_ZERO(&set);
  EXPECT_EQ(artnet_set_fdset(n, &set), ARTNET_ERR_ACTION);
  EXPECT_EQ(artnet_set_fdset(n, nullptr), ARTNET_ERR_ARG);
  ASSERT_EQ(artnet_start(n), ARTNET_OK);
  ASSERT_EQ(artnet_set_fdset(n, &set), ARTNET_OK);
  EXPECT_TRUE(FD_ISSET(n->sd, &set));

  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur <= FD_SETSIZE + 10) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, FD_SETSIZE + 64);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur <= FD_SETSIZE + 10) GTEST_SKIP() << "cannot open descriptors beyond FD_SETSIZE";
  int high = dup2(n->sd, FD_SETSIZE + 5);
  ASSERT_EQ(high, FD_SETSIZE + 5);
  int sd = n->sd;
  n->sd = high;
  errors.Clear();
  EXPECT_EQ(artnet_set_fdset(n, &set), ARTNET_ERR_NET);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_set_fdset : descriptor 1029 cannot be put into an fd_set "
                           "(FD_SETSIZE 1024)");
  // The engine's own wait works on such a descriptor (once the node's own
  // start-up broadcasts are read).
  artnet_packet_s p;
  while (artnet_net_recv(n, &p, 0) != RECV_NO_DATA) {
  }
  UdpSocket peer(true);
  peer.SendTo(Ns().bcast, std::vector<uint8_t>(20, 0x11));
  EXPECT_EQ(artnet_net_recv(n, &p, 1), ARTNET_OK);
  EXPECT_EQ(p.length, 20);
  n->sd = sd;
  close(high);
}

// What one node handed to its dispatcher from the peer: the first DMX level
// of each ArtDmx, in arrival order.
struct Heard {
  artnet_node node = nullptr;
  std::vector<int> levels;
  static int OnReceive(artnet_node, artnet_packet_s *p, void *user) {
    auto *self = static_cast<Heard *>(user);
    if (p->from == beamtest::Ip(beamtest::Ns().peerAddr) && p->type == ARTNET_DMX) self->levels.push_back(p->data[18]);
    return 0;
  }
};

std::vector<uint8_t> DmxWithLevel(uint8_t level) {
  std::vector<uint8_t> d(ARTNET_MAX_PACKET);
  const uint8_t channels[2] = {level, 0};
  d.resize(size_t(pack_dmx(d.data(), 0, 0, 0x01, channels, 2)));
  return d;
}

// Another program's wildcard socket on port 6454 is bound first; two nodes
// on the two addresses of an0 each get every unicast sent to their address,
// from one source port, once; a broadcast reaches each node once; replies
// still leave from port 6454; nothing stays open.
TEST(OwnAddressSocket, EachNodeGetsItsUnicastBesideAnotherProgramsSocket) {
  beamtest::ErrorCapture errors;
  {
    UdpSocket other(false, "", 6454, true);
    UdpSocket peer(true, "", 7000);
    UdpSocket poller(true, "", 6454);
    Heard heard[2];
    const std::string addrs[2] = {Ns().addr, Ns().addr2};
    for (int i = 0; i < 2; ++i) {
      heard[i].node = artnet_new(addrs[i].c_str(), 0);
      ASSERT_NE(heard[i].node, nullptr) << errors.Last();
      artnet_set_node_type(heard[i].node, ARTNET_TYPE_NODE);
      artnet_set_handler(heard[i].node, ARTNET_ON_RECEIVE, &Heard::OnReceive, &heard[i]);
      ASSERT_EQ(artnet_start(heard[i].node), ARTNET_OK) << errors.Last();
      int32_t sds[ARTNET_MAX_SOCKETS];
      EXPECT_EQ(artnet_get_sds(heard[i].node, sds), 2);
      EXPECT_EQ(sds[0], artnet_get_sd(heard[i].node));
    }

    constexpr int kFrames = 20;
    std::vector<int> want[2];
    for (int f = 1; f <= kFrames; ++f) {
      peer.SendTo(addrs[f % 2], DmxWithLevel(uint8_t(f)));
      want[f % 2].push_back(f);
    }
    peer.SendTo(Ns().bcast, DmxWithLevel(200));
    for (std::vector<int> &w : want) w.push_back(200);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((heard[0].levels.size() < want[0].size() || heard[1].levels.size() < want[1].size()) &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd pfds[2 * ARTNET_MAX_SOCKETS];
      nfds_t count = 0;
      for (const Heard &h : heard) {
        int32_t sds[ARTNET_MAX_SOCKETS];
        for (int k = 0, got = artnet_get_sds(h.node, sds); k < got; ++k) pfds[count++] = {sds[k], POLLIN, 0};
      }
      poll(pfds, count, 20);
      for (const Heard &h : heard) ASSERT_EQ(artnet_read(h.node, 0), ARTNET_OK) << errors.Last();
    }
    // Anything duplicated would be here by now as well: the broadcast went last.
    for (const Heard &h : heard) ASSERT_EQ(artnet_read(h.node, 0), ARTNET_OK);
    for (int i = 0; i < 2; ++i) {
      // Unicast and broadcast sit in different sockets: compare as sets of levels, each once.
      std::vector<int> got = heard[i].levels;
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want[i]) << "node on " << addrs[i];
    }

    // The other program's socket got none of the unicast.
    std::vector<uint8_t> bytes;
    uint32_t from = 0;
    int unicastSeen = 0;
    while (other.Receive(bytes, &from, 50))
      if (from == Ip(Ns().peerAddr) && bytes.size() > 18 && bytes[18] != 200) ++unicastSeen;
    EXPECT_EQ(unicastSeen, 0);

    // A poll asking for a unicast reply: each node answers from port 6454.
    std::vector<uint8_t> poll(ARTNET_MAX_PACKET);
    poll.resize(size_t(pack_poll(poll.data(), artnet_ttm_value_t(0xFE)))); // TalkToMe 0x01: reply to me
    poller.SendTo(Ns().bcast, poll);
    std::map<uint32_t, uint16_t> replyPorts;
    const auto pollDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (replyPorts.size() < 2 && std::chrono::steady_clock::now() < pollDeadline) {
      for (const Heard &h : heard) ASSERT_EQ(artnet_read(h.node, 0), ARTNET_OK);
      uint16_t port = 0;
      if (poller.Receive(bytes, &from, 20, &port) && bytes.size() > 9 && read_u16_le(&bytes[8]) == ARTNET_REPLY)
        replyPorts[from] = port;
    }
    EXPECT_EQ(replyPorts, (std::map<uint32_t, uint16_t>{{Ip(Ns().addr), 6454}, {Ip(Ns().addr2), 6454}}));

    for (const Heard &h : heard) {
      EXPECT_EQ(artnet_stop(h.node), ARTNET_OK);
      EXPECT_EQ(artnet_destroy(h.node), ARTNET_OK);
    }
  }
  EXPECT_EQ(beamtest::OpenSockets(), 0);
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
}

// A ring takes its two sockets from its master, and gives both back together.
TEST_F(NetworkTest, RingSharesBothSocketsAndFdSetGetsBoth) {
  artnet_node a = StartedNode(Ns().addr);
  artnet_node b = NewNode(Ns().addr);
  ASSERT_EQ(artnet_join(a, b), ARTNET_OK);
  ASSERT_EQ(artnet_start(b), ARTNET_OK);
  int32_t sa[ARTNET_MAX_SOCKETS], sb[ARTNET_MAX_SOCKETS];
  ASSERT_EQ(artnet_get_sds(a, sa), 2);
  ASSERT_EQ(artnet_get_sds(b, sb), 2);
  EXPECT_EQ(std::vector<int32_t>(sa, sa + 2), std::vector<int32_t>(sb, sb + 2));
  EXPECT_NE(sa[0], sa[1]);
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ASSERT_EQ(getsockname(sa[1], reinterpret_cast<sockaddr *>(&bound), &len), 0);
  EXPECT_EQ(bound.sin_addr.s_addr, Ip(Ns().addr));
  EXPECT_EQ(ntohs(bound.sin_port), 6454);

  fd_set set;
  FD_ZERO(&set);
  ASSERT_EQ(artnet_set_fdset(b, &set), ARTNET_OK);
  EXPECT_TRUE(FD_ISSET(sa[0], &set));
  EXPECT_TRUE(FD_ISSET(sa[1], &set));

  const int before = beamtest::OpenSockets();
  ASSERT_EQ(artnet_stop(a), ARTNET_OK);
  EXPECT_EQ(beamtest::OpenSockets(), before) << "b still runs on both";
  ASSERT_EQ(artnet_stop(b), ARTNET_OK);
  EXPECT_EQ(beamtest::OpenSockets(), before - 2);
  EXPECT_EQ(artnet_get_sds(b, sb), ARTNET_ERR_ACTION);
  EXPECT_EQ(artnet_get_sds(nullptr, sb), ARTNET_ERR_ARG);
}

} // namespace
