// Network layer: interface choice, receiving with the own-address drop,
// sending rules and descriptor sets.
#include "fixture.h"
#include "artnet/packets.h"
#include "support/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

using beamtest::EngineTest;
using beamtest::Ip;
using beamtest::Ns;
using beamtest::UdpSocket;

// No additions: the tests here use EngineTest's nodes, recording and error capture as they are.
class NetworkTest : public EngineTest {};

// An empty address picks the namespace's first address, a named one that address; both share one
// broadcast address.
TEST_F(NetworkTest, ChoosesFirstOrPreferredInterface) {
  ExpectInterface("", Ip(Ns().addr), Ip(Ns().bcast));
  ExpectInterface(Ns().addr2, Ip(Ns().addr2), Ip(Ns().bcast));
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
  // Start-up sends exactly two broadcasts: the 14-byte ArtPoll, then the 56-byte ArtTodRequest.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 14u);  // ArtPoll
  EXPECT_EQ(got[1].size(), 56u);  // ArtTodRequest
}

TEST_F(NetworkTest, ReceiveDropsOwnAndLoopbackDatagrams) {
  artnet_node n = StartedNode(Ns().addr);
  artnet_packet_s p;
  // The node's own start-up broadcast comes back to it and is dropped.
  std::vector<uint8_t> datagram(20, 0x11);
  // Four senders on ports other than 6454: the node's own address, loopback, the second local
  // address and the peer.
  UdpSocket own(false, Ns().addr, 7000);
  UdpSocket loop(false, "127.0.0.1", 7001);
  UdpSocket other(false, Ns().addr2, 7002);
  UdpSocket peer(true, Ns().peerAddr, 7003);
  own.SendTo(Ns().addr, datagram);
  loop.SendTo("127.0.0.1", datagram);
  other.SendTo(Ns().addr, datagram);
  peer.SendTo(Ns().addr, datagram);
  // The pause lets all four datagrams queue before the drain loop reads them.
  usleep(50 * 1000);

  std::vector<uint32_t> accepted;
  int dropped = 0;
  for (;;) {
    int ret = artnet_net_recv(n, &p, 0);
    if (ret == RECV_NO_DATA) break;
    ASSERT_EQ(ret, ARTNET_OK);
    // A result of ARTNET_OK with length 0 marks a datagram the engine read and dropped.
    if (p.length == 0) {
      dropped++;
      continue;
    }
    EXPECT_EQ(p.length, 20);
    accepted.push_back(p.from);
  }
  EXPECT_EQ(accepted, (std::vector<uint32_t>{Ip(Ns().addr2), Ip(Ns().peerAddr)}));
  // Only the node's own address and loopback are dropped; the second local address is accepted
  // like the peer.
  EXPECT_EQ(dropped, 4); // start-up ArtPoll and ArtTodRequest, own address, loopback
  // The last call returned RECV_NO_DATA, which leaves the length at 0.
  EXPECT_EQ(p.length, 0);
}

TEST_F(NetworkTest, ZeroWaitReturnsAtOnceWhenNothingIsPending) {
  artnet_node n = StartedNode(Ns().addr);
  artnet_packet_s p;
  while (artnet_net_recv(n, &p, 0) != RECV_NO_DATA) {
  }
  // 99 makes it visible that RECV_NO_DATA clears the length.
  p.length = 99;
  EXPECT_EQ(artnet_net_recv(n, &p, 0), RECV_NO_DATA);
  EXPECT_EQ(p.length, 0);
}

TEST_F(NetworkTest, StandbySendsNothing) {
  UdpSocket peer(true);
  // The node is never started, so it stays in standby: sends fail with ARTNET_ERR_ACTION and the
  // send handler records nothing.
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
    EXPECT_EQ(errors.Last(), "artnet error: Failed to bind to socket Address already in use");
    // After the failed bind the node is left in standby with no descriptor.
    EXPECT_EQ(n->mode, ARTNET_MODE_STANDBY);
    EXPECT_EQ(n->sd, -1);
    close(holder);
  }
  errors.Clear();
  // Closing descriptor -1 fails with EBADF, reported through the error handler.
  EXPECT_EQ(artnet_net_close(-1), ARTNET_ERR_NET);
  EXPECT_EQ(errors.Last(), "artnet error: Bad file descriptor");

  artnet_node n = StartedNode(Ns().addr);
  int sd = n->sd;
  // A non-socket descriptor makes recvfrom fail with ENOTSOCK; the real socket is put back so the
  // destructor stops the node on it.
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
  // Before start there is no socket (ARTNET_ERR_ACTION), and a null set is an argument error.
  EXPECT_EQ(artnet_set_fdset(n, &set), ARTNET_ERR_ACTION);
  EXPECT_EQ(artnet_set_fdset(n, nullptr), ARTNET_ERR_ARG);
  ASSERT_EQ(artnet_start(n), ARTNET_OK);
  ASSERT_EQ(artnet_set_fdset(n, &set), ARTNET_OK);
  EXPECT_TRUE(FD_ISSET(n->sd, &set));

  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The soft descriptor limit is raised toward FD_SETSIZE + 64, capped by the hard limit; if it is
  // still too low the test is skipped.
  if (limit.rlim_cur <= FD_SETSIZE + 10) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, FD_SETSIZE + 64);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur <= FD_SETSIZE + 10) GTEST_SKIP() << "cannot open descriptors beyond FD_SETSIZE";
  // FD_SETSIZE + 5 is 1029 here, the number the expected error names.
  int high = dup2(n->sd, FD_SETSIZE + 5);
  ASSERT_EQ(high, FD_SETSIZE + 5);
  int sd = n->sd;
  n->sd = high;
  errors.Clear();
  EXPECT_EQ(artnet_set_fdset(n, &set), ARTNET_ERR_NET);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_set_fdset : descriptor 1029 cannot be put into an fd_set "
                           "(FD_SETSIZE 1024)");
  // The engine's own wait works on such a descriptor.
  artnet_packet_s p;
  EXPECT_EQ(artnet_net_recv(n, &p, 1), ARTNET_OK); // the start-up poll, dropped as own
  // The original socket is put back so the destructor closes it, and the duplicate is closed here.
  n->sd = sd;
  close(high);
}

} // namespace
