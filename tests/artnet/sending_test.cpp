// Sending: DMX destinations by broadcast limit and target, sequence numbers,
// polls and replies, device tables, remote programming and firmware blocks.
#include "fixture.h"
#include "artnet/packets.h"
#include "support/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using beamtest::EngineTest;
using beamtest::Ip;
using beamtest::Ns;
using beamtest::UdpSocket;

// A peer's ArtPollReply announcing the given output universes.
artnet_packet_s ListenerReply(const std::string &from, std::vector<uint8_t> sw_out, const std::string &ip_field = "") {
  // Zeroing first leaves every field not written below at 0, including the Net byte at
  // REPLY_SUBSWITCH and the sub-net byte after it. Tests that need another Net or sub-net patch
  // those bytes afterwards.
  artnet_packet_s p;
  std::memset(&p, 0, sizeof p);
  pack_header(p.data, ARTNET_REPLY);
  p.from = Ip(from);
  // With ip_field set, the IP inside the reply differs from the datagram source p.from, so tests
  // can tell which of the two the engine sends to.
  uint32_t ip = Ip(ip_field.empty() ? from : ip_field);
  std::memcpy(p.data + REPLY_IP, &ip, 4);
  // NumPorts is two bytes, and the port count goes into the low byte at offset +1.
  p.data[REPLY_NUM_PORTS + 1] = uint8_t(sw_out.size());
  for (size_t i = 0; i < sw_out.size(); ++i) {
    p.data[REPLY_PORT_TYPES + i] = ARTNET_PORT_ENABLE_OUTPUT; // a listener's ports are outputs
    p.data[REPLY_SW_OUT + i] = sw_out[i];
  }
  // 239 is the reply length that PortAddressBytesAtThePeerForNet0AndNet1 also sees on the wire.
  p.length = 239;
  return p;
}

// SetUp starts a node on the namespace address, enables input port 0 on universe 1 and clears the
// sent record, so each test sees only its own traffic.
class SendingTest : public EngineTest {
protected:
  void SetUp() override {
    n = StartedNode(Ns().addr);
    ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_INPUT, 1), ARTNET_OK);
    sent.clear();
  }
  // Feeds the reply straight into the node list through artnet_nl_update, without any network
  // traffic.
  void AddListener(const std::string &from, std::vector<uint8_t> sw_out, const std::string &ip_field = "") {
    auto reply = ListenerReply(from, std::move(sw_out), ip_field);
    ASSERT_EQ(artnet_nl_update(n->node_list, &reply), ARTNET_OK);
  }
  // Destinations of the recorded ArtDmx packets, in the order they were sent.
  std::vector<uint32_t> DmxDestinations() const {
    std::vector<uint32_t> to;
    for (const auto &p : SentOfType(ARTNET_DMX)) to.push_back(p.to);
    return to;
  }
  // Sends the 3-byte kFrame from input port 0. A null target leaves the choice between unicast and
  // broadcast to the engine.
  int SendFrame(artnet_node_entry target = nullptr) { return artnet_send_dmx(n, 0, 3, kFrame, target); }

  static constexpr uint8_t kFrame[3] = {0xFF, 0x80, 0x01};
  artnet_node n = nullptr;
};

// With a broadcast limit of 0, the listener is ignored and exactly one datagram goes to the
// broadcast address. Its 21 bytes are the header, sequence 0, physical 0, universe 0x01 with Net
// 0, length 0,3 big-endian, then the frame. Sending also sets the activity bit in the port status.
TEST_F(SendingTest, BroadcastReachesThePeerAsOneArtDmx) {
  UdpSocket peer(true);
  AddListener(Ns().peerAddr, {0x01}); // listeners do not matter with limit 0
  ASSERT_EQ(SendFrame(), ARTNET_OK);
  EXPECT_EQ(DmxDestinations(), std::vector<uint32_t>{Ip(Ns().bcast)});
  std::vector<uint8_t> got;
  uint32_t from = 0;
  ASSERT_TRUE(peer.Receive(got, &from));
  EXPECT_EQ(from, Ip(Ns().addr));
  const std::vector<uint8_t> expected = {'A', 'r', 't', '-',  'N', 'e', 't', 0,    0x00, 0x50, 0,
                                         14,  0,   0,   0x01, 0,   0,   3,   0xFF, 0x80, 0x01};
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(peer.Drain().empty());
  EXPECT_TRUE(n->in[0].port.status & PORT_STATUS_ACT_MASK);
}

// What a plain socket on the other machine gets from a node on Net 0 and
// on Net 1, sub-net 2, input port 0 on universe 12.
TEST_F(SendingTest, PortAddressBytesAtThePeerForNet0AndNet1) {
  // Sub-net 2 and universe 12 give SwIn 0x2C, that is 2 << 4 | 12 = 44. The DMX universe bytes are
  // 0x2C followed by the Net. The sequence is preset to 5, so byte 12 of the ArtDmx is 5.
  const uint8_t in[4] = {0x7F, 0x7F, 0x7F, 0x7F}, out[4] = {0x85, 0x7F, 0x7F, 0x7F};
  for (uint8_t net : {0, 1}) {
    SCOPED_TRACE(int(net));
    UdpSocket peer(true);
    ASSERT_EQ(artnet_set_subnet_addr(n, 2), ARTNET_OK);
    ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_INPUT, 12), ARTNET_OK);
    ASSERT_EQ(artnet_set_net_addr(n, net), ARTNET_OK);
    n->in[0].seq = 5;
    // Throws away anything already queued at the peer, so the next Receive gets the poll reply.
    peer.Drain(50);

    ASSERT_EQ(artnet_send_poll_reply(n), ARTNET_OK);
    std::vector<uint8_t> got;
    ASSERT_TRUE(peer.Receive(got));
    ASSERT_EQ(got.size(), 239u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 18, got.begin() + 20), (std::vector<uint8_t>{net, 2}));
    EXPECT_EQ(got[186], 0x2C); // SwIn[0]

    ASSERT_EQ(SendFrame(), ARTNET_OK);
    ASSERT_TRUE(peer.Receive(got));
    const std::vector<uint8_t> dmx = {'A', 'r', 't', '-',  'N', 'e', 't', 0,    0x00, 0x50, 0,
                                      14,  5,   0,   0x2C, net, 0,   3,   0xFF, 0x80, 0x01};
    EXPECT_EQ(got, dmx);

    AddListener(Ns().peerAddr, {0x01});
    artnet_node_entry e = artnet_nl_first(n->node_list);
    // Two ArtAddress packets go out in this order. The expected bytes differ only at byte 12: 0x80
    // | net for the first and 0x7F for the second.
    ASSERT_EQ(artnet_send_address_net(n, e, "s", "l", in, out, uint8_t(0x80 | net), 0x82, 0x11), ARTNET_OK);
    ASSERT_EQ(artnet_send_address(n, e, "s", "l", in, out, 0x82, 0x11), ARTNET_OK);
    std::vector<uint8_t> address(107, 0);
    std::copy_n(dmx.begin(), 8, address.begin());
    address[9] = 0x60;
    address[11] = 14;
    address[12] = uint8_t(0x80 | net);
    address[14] = 's';
    address[32] = 'l';
    std::copy_n(in, 4, address.begin() + 96);
    std::copy_n(out, 4, address.begin() + 100);
    address[104] = 0x82;
    address[106] = 0x11;
    ASSERT_TRUE(peer.Receive(got));
    EXPECT_EQ(got, address);
    address[12] = 0x7F; // without a Net argument: "no change"
    ASSERT_TRUE(peer.Receive(got));
    EXPECT_EQ(got, address);
    EXPECT_TRUE(peer.Drain(50).empty());
  }
}

// expected lists destinations in send order, and an empty list means no ArtDmx at all.
struct LimitCase {
  const char *name;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> listeners;
  std::vector<std::string> expected; // "bcast" for the broadcast address
};

class BroadcastLimit : public SendingTest, public testing::WithParamInterface<LimitCase> {};

// The limit is 2. The check that follows expects the sequence counter to move even in the case
// where no datagram is sent.
TEST_P(BroadcastLimit, PicksUnicastOrBroadcast) {
  ASSERT_EQ(artnet_set_bcast_limit(n, 2), ARTNET_OK);
  for (const auto &[from, sw_out] : GetParam().listeners) AddListener(from, sw_out);
  ASSERT_EQ(SendFrame(), ARTNET_OK);
  std::vector<uint32_t> expected;
  for (const auto &e : GetParam().expected) expected.push_back(Ip(e == "bcast" ? Ns().bcast : e));
  EXPECT_EQ(DmxDestinations(), expected);
  EXPECT_EQ(n->in[0].seq, 1); // advances even when nothing was sent
}

// TwoListeners: two nodes list universe 1, one of them on its second port, which is within the
// limit, so each gets a unicast. ThreeListeners: three exceed 2, so one broadcast goes out.
// OneNodeListeningTwice: .2 lists universe 1 twice and .3 lists only universe 2, so just .2 is
// addressed. NobodyListens: no datagram.
INSTANTIATE_TEST_SUITE_P(
    Modes, BroadcastLimit,
    testing::Values(
        LimitCase{"TwoListeners", {{"10.99.0.2", {0x01}}, {"10.99.0.3", {0x00, 0x01}}}, {"10.99.0.2", "10.99.0.3"}},
        LimitCase{"ThreeListeners", {{"10.99.0.2", {0x01}}, {"10.99.0.3", {0x01}}, {"10.99.0.1", {0x01}}}, {"bcast"}},
        LimitCase{"OneNodeListeningTwice", {{"10.99.0.2", {0x01, 0x01}}, {"10.99.0.3", {0x02}}}, {"10.99.0.2"}},
        LimitCase{"NobodyListens", {{"10.99.0.2", {0x02}}}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Listeners on the same SwOut byte but another Net do not count against the limit.
TEST_F(SendingTest, BroadcastLimitCountsOnlyListenersOnTheNodesNet) {
  ASSERT_EQ(artnet_set_bcast_limit(n, 1), ARTNET_OK);
  ASSERT_EQ(artnet_set_net_addr(n, 1), ARTNET_OK);
  const struct {
    const char *from;
    uint8_t netSwitch;
  } listeners[] = {{"10.99.0.2", 0x00}, {"10.99.0.3", 0x01}, {"10.99.0.1", 0x02}};
  for (const auto &l : listeners) {
    auto reply = ListenerReply(l.from, {0x01});
    reply.data[REPLY_SUBSWITCH] = l.netSwitch;
    ASSERT_EQ(artnet_nl_update(n->node_list, &reply), ARTNET_OK);
  }
  sent.clear();
  ASSERT_EQ(SendFrame(), ARTNET_OK);
  EXPECT_EQ(DmxDestinations(), std::vector<uint32_t>{Ip("10.99.0.3")}) << "one listener on 1:0:1, not three";

  // Moving the node to Net 3 leaves no matching listener, so nothing is sent.
  ASSERT_EQ(artnet_set_net_addr(n, 3), ARTNET_OK);
  sent.clear();
  ASSERT_EQ(SendFrame(), ARTNET_OK);
  EXPECT_TRUE(DmxDestinations().empty()) << "nobody on Net 3";
}

// The test takes artnet_nl_first to be the entry whose reply came from .3 and names .2 inside. The
// ArtDmx then goes to the IP inside the reply, which the peer socket confirms with one 21-byte
// datagram.
TEST_F(SendingTest, TargetGetsOneDatagramAtItsReplyAddress) {
  ASSERT_EQ(artnet_set_bcast_limit(n, 1), ARTNET_OK);
  AddListener(Ns().addr2, {0x01}, Ns().peerAddr); // replies from .3, names .2 inside
  AddListener(Ns().addr, {0x01});
  UdpSocket peer(true);
  artnet_node_entry target = artnet_nl_first(n->node_list);
  ASSERT_EQ(SendFrame(target), ARTNET_OK);
  EXPECT_EQ(DmxDestinations(), std::vector<uint32_t>{Ip(Ns().peerAddr)});
  std::vector<uint8_t> got;
  ASSERT_TRUE(peer.Receive(got));
  EXPECT_EQ(got.size(), 21u);

  // A failing unicast still advances the sequence.
  int devnull = open("/dev/null", O_WRONLY);
  // A write-only descriptor that is not a socket makes the node's send fail. The unicast path
  // still returns ARTNET_OK, moves the sequence to 2, records report code 0x0005 and logs the
  // "Sendto failed" error.
  int sd = n->own_sd; // the socket the node sends from
  n->own_sd = devnull;
  EXPECT_EQ(SendFrame(target), ARTNET_OK);
  n->own_sd = sd;
  close(devnull);
  EXPECT_EQ(n->in[0].seq, 2);
  EXPECT_EQ(n->report_code, 0x0005);
  EXPECT_EQ(errors.Last().rfind("artnet error: Sendto failed: ", 0), 0u);
}

// Unlike the unicast case above, a failed broadcast returns ARTNET_ERR_NET and leaves the sequence
// at 0.
TEST_F(SendingTest, FailedBroadcastReturnsTheErrorAndKeepsTheSequence) {
  int devnull = open("/dev/null", O_WRONLY);
  int sd = n->own_sd; // the socket the node sends from
  n->own_sd = devnull;
  EXPECT_EQ(SendFrame(), ARTNET_ERR_NET);
  n->own_sd = sd;
  close(devnull);
  EXPECT_EQ(n->in[0].seq, 0);
}

// 256 sends carry sequence bytes 0 through 255, after which the counter is back at 0.
TEST_F(SendingTest, SequenceWrapsAfter256Frames) {
  for (int i = 0; i < 256; ++i) ASSERT_EQ(SendFrame(), ARTNET_OK);
  auto dmx = SentOfType(ARTNET_DMX);
  ASSERT_EQ(dmx.size(), 256u);
  EXPECT_EQ(dmx[0].bytes[12], 0);
  EXPECT_EQ(dmx[255].bytes[12], 255);
  EXPECT_EQ(n->in[0].seq, 0);
}

// Lengths 0 and 513, port 4 and a disabled port are each refused with ARTNET_ERR_ARG and their own
// message. None of them sends anything, changes the port status or moves the sequence.
TEST_F(SendingTest, RefusedFramesChangeNothing) {
  const uint8_t frame[513] = {};
  EXPECT_EQ(artnet_send_dmx(n, 0, 0, frame, nullptr), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(),
            "artnet error: artnet_send_dmx : Length of dmx data out of bounds (0 < 1 || 0 > ARTNET_MAX_DMX)");
  EXPECT_EQ(artnet_send_dmx(n, 0, 513, frame, nullptr), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(),
            "artnet error: artnet_send_dmx : Length of dmx data out of bounds (513 < 1 || 513 > ARTNET_MAX_DMX)");
  EXPECT_EQ(artnet_send_dmx(n, 4, 1, frame, nullptr), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_send_dmx : port index out of bounds (4 < 0 || 4 > ARTNET_MAX_PORTS)");
  n->in[0].port.status = PORT_STATUS_DISABLED_MASK;
  EXPECT_EQ(artnet_send_dmx(n, 0, 1, frame, nullptr), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_send_dmx : attempt to send on a disabled port (id:0)");
  EXPECT_EQ(n->in[0].port.status, PORT_STATUS_DISABLED_MASK);
  EXPECT_EQ(n->in[0].seq, 0);
  EXPECT_TRUE(sent.empty());

  // Raw sends are refused on the fixture's node type with ARTNET_ERR_STATE. After artnet_stop, the
  // DMX, poll and poll-reply sends all return ARTNET_ERR_ACTION.
  EXPECT_EQ(artnet_raw_send_dmx(n, 1, 1, frame), ARTNET_ERR_STATE); // server type
  artnet_stop(n);
  EXPECT_EQ(artnet_send_dmx(n, 0, 1, frame, nullptr), ARTNET_ERR_ACTION);
  EXPECT_EQ(artnet_send_poll(n, nullptr, ARTNET_TTM_REPLY_ON_CHANGE), ARTNET_ERR_ACTION);
  EXPECT_EQ(artnet_send_poll_reply(n), ARTNET_ERR_ACTION);
}

// From byte 12 the raw frame reads sequence 0, physical 0, universe 0x42,0 little-endian, length
// 0,2 big-endian, then the two data bytes.
TEST_F(SendingTest, RawSendBroadcastsWithSequenceZero) {
  artnet_node raw = StartedNode(Ns().addr, ARTNET_TYPE_RAW);
  const uint8_t frame[2] = {1, 2};
  ASSERT_EQ(artnet_raw_send_dmx(raw, 0x42, 2, frame), ARTNET_OK);
  auto dmx = SentOfType(ARTNET_DMX);
  ASSERT_EQ(dmx.size(), 1u);
  EXPECT_EQ(dmx[0].to, Ip(Ns().bcast));
  EXPECT_EQ(std::vector<uint8_t>(dmx[0].bytes.begin() + 12, dmx[0].bytes.end()),
            (std::vector<uint8_t>{0, 0, 0x42, 0, 0, 2, 1, 2}));
}

TEST_F(SendingTest, PollsAndReplies) {
  artnet_node plain = StartedNode(Ns().addr, ARTNET_TYPE_NODE);
  EXPECT_EQ(artnet_send_poll(plain, nullptr, ARTNET_TTM_REPLY_ON_CHANGE), ARTNET_ERR_STATE);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_send_poll : Not sending poll, not a server or raw device");

  ASSERT_EQ(artnet_send_poll(n, Ns().peerAddr.c_str(), 0xFE), ARTNET_OK);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, Ip(Ns().peerAddr));
  EXPECT_EQ(sent[0].bytes[12], 0x01);
  EXPECT_EQ(artnet_send_poll(n, "10.0.0.300", 0), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(), "artnet error: IP conversion from 10.0.0.300 failed");

  // artnet_send_poll_reply increments reply_count, while artnet_tx_poll_reply(n, 1) sends a reply
  // without counting it.
  int before = n->reply_count;
  ASSERT_EQ(artnet_send_poll_reply(n), ARTNET_OK);
  ASSERT_EQ(artnet_send_poll_reply(n), ARTNET_OK);
  EXPECT_EQ(n->reply_count, before + 2);
  ASSERT_EQ(artnet_tx_poll_reply(n, 1), ARTNET_OK); // an answer is not counted
  EXPECT_EQ(n->reply_count, before + 2);
  n->out[3].port.status = 0x80;
  n->in[2].port.status = 0x08;
  ASSERT_EQ(artnet_tx_poll_reply(n, 1), ARTNET_OK);
  auto reply = sent.back().bytes;
  EXPECT_EQ(reply[REPLY_GOOD_INPUT + 2], 0x08); // live status, not the template's
  EXPECT_EQ(reply[REPLY_GOOD_OUTPUT + 3], 0x80);
}

// Port 0 is on universe 1: the peer lists it once, 10.99.0.3 on two ports,
// a node on loopback lists universe 2.
TEST_F(SendingTest, SubscribersGetOneUnicastEachAndNobodyGetsNothing) {
  // With no listener, or only one on universe 2, the call returns 0, sends nothing and leaves the
  // sequence alone.
  EXPECT_EQ(artnet_send_dmx_to_subscribers(n, 0, 3, kFrame), 0);
  AddListener("127.0.0.2", {0x02});
  EXPECT_EQ(artnet_send_dmx_to_subscribers(n, 0, 3, kFrame), 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(n->in[0].seq, 0) << "nothing sent, nothing counted";

  AddListener(Ns().peerAddr, {0x01});
  AddListener(Ns().addr2, {0x01, 0x01});
  // The result is 3, one per matching port (1 at the peer plus 2 at .3). Only two datagrams go
  // out, one per node, and the sequence moves once.
  EXPECT_EQ(artnet_send_dmx_to_subscribers(n, 0, 3, kFrame), 3);
  EXPECT_EQ(DmxDestinations(), (std::vector<uint32_t>{Ip(Ns().peerAddr), Ip(Ns().addr2)}));
  EXPECT_EQ(n->in[0].seq, 1);
  EXPECT_EQ(n->bcast_limit, 0) << "the node's own limit is left as it was";
  sent.clear();
  // The node's own limit is still 0, so a normal send still broadcasts.
  ASSERT_EQ(SendFrame(), ARTNET_OK);
  EXPECT_EQ(DmxDestinations(), std::vector<uint32_t>{Ip(Ns().bcast)});

  // An out-of-range port, a zero length and a null node are each refused with ARTNET_ERR_ARG.
  EXPECT_EQ(artnet_send_dmx_to_subscribers(n, 4, 3, kFrame), ARTNET_ERR_ARG);
  EXPECT_EQ(artnet_send_dmx_to_subscribers(n, 0, 0, kFrame), ARTNET_ERR_ARG);
  EXPECT_EQ(artnet_send_dmx_to_subscribers(nullptr, 0, 3, kFrame), ARTNET_ERR_ARG);
}

// A reply from 0.0.0.0 stored first, a node whose port on the universe is
// an input: neither is a subscriber, neither stops the others being reached.
TEST_F(SendingTest, SubscribersAreOnlyUnicastOutputPorts) {
  AddListener("0.0.0.0", {0x01});
  auto input = ListenerReply("10.99.0.7", {0x01});
  input.data[REPLY_PORT_TYPES] = ARTNET_PORT_ENABLE_INPUT;
  ASSERT_EQ(artnet_nl_update(n->node_list, &input), ARTNET_OK);
  AddListener(Ns().peerAddr, {0x01});
  sent.clear();
  EXPECT_EQ(artnet_send_dmx_to_subscribers(n, 0, 3, kFrame), 1);
  EXPECT_EQ(DmxDestinations(), std::vector<uint32_t>{Ip(Ns().peerAddr)});
}

// On sub-net 2 (Port-Address 0x21): a node that writes only the universe
// in SwOut and one that repeats the sub-net there are both subscribers; one
// whose SubSwitch says sub-net 0 is not, whatever its SwOut byte.
TEST_F(SendingTest, SubscribersOnASubNetFollowTheSwOutRule) {
  // The table holds: .2 with sub-net 2 and SwOut 0x01, .3 with sub-net 2 and SwOut 0x21, and .5
  // with sub-net 0 and SwOut 0x21. Only the first two are reached.
  ASSERT_EQ(artnet_set_subnet_addr(n, 2), ARTNET_OK);
  const struct {
    const char *from;
    uint8_t subSwitch;
    uint8_t swOut;
  } listeners[] = {{"10.99.0.2", 0x02, 0x01}, {"10.99.0.3", 0x02, 0x21}, {"10.99.0.5", 0x00, 0x21}};
  for (const auto &l : listeners) {
    auto reply = ListenerReply(l.from, {l.swOut});
    reply.data[REPLY_SUBSWITCH + 1] = l.subSwitch;
    ASSERT_EQ(artnet_nl_update(n->node_list, &reply), ARTNET_OK);
  }
  sent.clear();
  EXPECT_EQ(artnet_send_dmx_to_subscribers(n, 0, 3, kFrame), 2);
  EXPECT_EQ(DmxDestinations(), (std::vector<uint32_t>{Ip("10.99.0.2"), Ip("10.99.0.3")}));
}

// A null address broadcasts the 14-byte sync and a given address unicasts it. The peer socket
// receives both, each from the node's address.
TEST_F(SendingTest, SyncGoesToTheBroadcastOrTheGivenAddress) {
  UdpSocket peer(true);
  ASSERT_EQ(artnet_send_sync(n, nullptr), ARTNET_OK);
  ASSERT_EQ(artnet_send_sync(n, Ns().peerAddr.c_str()), ARTNET_OK);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].to, Ip(Ns().bcast));
  EXPECT_EQ(sent[1].to, Ip(Ns().peerAddr));
  const std::vector<uint8_t> expected = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x52, 0, 14, 0, 0};
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> got;
    uint32_t from = 0;
    ASSERT_TRUE(peer.Receive(got, &from)) << i;
    EXPECT_EQ(from, Ip(Ns().addr));
    EXPECT_EQ(got, expected);
  }

  // A bad address, a null node and a stopped node are all refused, and none of them adds to the
  // two recorded packets.
  EXPECT_EQ(artnet_send_sync(n, "10.0.0.300"), ARTNET_ERR_ARG);
  EXPECT_EQ(artnet_send_sync(nullptr, nullptr), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_send_sync : argument 1 (artnet_node) was null");
  ASSERT_EQ(artnet_stop(n), ARTNET_OK);
  EXPECT_EQ(artnet_send_sync(n, nullptr), ARTNET_ERR_ACTION);
  EXPECT_EQ(sent.size(), 2u);
}

// UID k has all six bytes equal to k, so a block's first byte identifies it. 450 UIDs go out as
// blocks of 200, 200 and 50, each 1228 bytes (28 + 200 * 6). Each block carries universe 0x05 at
// byte 23, the total 450 big-endian at 24, the block index at 26 and the count at 27. Block 2
// starts with UID 400, which is 144 as a byte.
TEST_F(SendingTest, DeviceTablesGoOutIn200UidBlocks) {
  ASSERT_EQ(artnet_set_port_addr(n, 1, ARTNET_DIR_OUTPUT, 5), ARTNET_OK);
  std::vector<uint8_t> uids(450 * 6);
  for (size_t i = 0; i < uids.size(); ++i) uids[i] = uint8_t(i / 6);
  sent.clear();
  ASSERT_EQ(artnet_add_rdm_devices(n, 1, uids.data(), 450), ARTNET_OK);
  auto blocks = SentOfType(ARTNET_TODDATA);
  ASSERT_EQ(blocks.size(), 3u);
  const int counts[3] = {200, 200, 50};
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(blocks[b].bytes.size(), 1228u);
    EXPECT_EQ(blocks[b].to, Ip(Ns().bcast));
    EXPECT_EQ(blocks[b].bytes[13], 1);
    EXPECT_EQ(blocks[b].bytes[23], 0x05);
    EXPECT_EQ(read_u16_be(&blocks[b].bytes[24]), 450);
    EXPECT_EQ(blocks[b].bytes[26], b);
    EXPECT_EQ(blocks[b].bytes[27], counts[b]);
    EXPECT_EQ(blocks[b].bytes[28], uint8_t(b * 200)); // first UID of the block
  }
  EXPECT_EQ(blocks[2].bytes[28 + 50 * 6 - 1], 449 & 0xFF); // last UID of the table
  EXPECT_EQ(blocks[2].bytes[28 + 50 * 6], 0);              // rest of the block cleared
  sent.clear();
  const uint8_t extra[6] = {9, 9, 9, 9, 9, 9};
  // Removing a UID that is not in the table still resends all three blocks, and port 2, which has
  // no table, sends nothing.
  ASSERT_EQ(artnet_remove_rdm_device(n, 1, extra), ARTNET_OK); // absent: announced unchanged
  EXPECT_EQ(SentOfType(ARTNET_TODDATA).size(), 3u);
  sent.clear();
  ASSERT_EQ(artnet_send_tod_data(n, 2), ARTNET_OK); // empty table: nothing
  EXPECT_TRUE(sent.empty());
}

// The request lists the output ports' universes in port order: port 1 (0x09) before port 3 (0x02),
// after command 0 and count 2. The ArtRdm is 536 bytes even though the payload is 3 bytes.
TEST_F(SendingTest, TodRequestListsEnabledOutputPorts) {
  ASSERT_EQ(artnet_set_port_addr(n, 3, ARTNET_DIR_OUTPUT, 2), ARTNET_OK);
  ASSERT_EQ(artnet_set_port_addr(n, 1, ARTNET_DIR_OUTPUT, 9), ARTNET_OK);
  sent.clear();
  ASSERT_EQ(artnet_send_tod_request(n), ARTNET_OK);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin() + 22, sent[0].bytes.begin() + 27),
            (std::vector<uint8_t>{0, 2, 0x09, 0x02, 0}));
  ASSERT_EQ(artnet_send_tod_control(n, 0x09, ARTNET_TOD_FLUSH), ARTNET_OK);
  ASSERT_EQ(artnet_send_rdm(n, 0x09, kFrame, 3), ARTNET_OK);
  EXPECT_EQ(sent[1].type, ARTNET_TODCONTROL);
  EXPECT_EQ(sent[2].type, ARTNET_RDM);
  EXPECT_EQ(sent[2].bytes.size(), 536u);
}

// The reply came from the peer but names .3 inside. Address, Input and FirmwareReply all go to the
// peer, the reply's source, and Input takes NumPorts 2 from the entry.
TEST_F(SendingTest, ProgrammingGoesToTheReplySource) {
  AddListener(Ns().peerAddr, {0x01, 0x02}, Ns().addr2);
  artnet_node_entry e = artnet_nl_first(n->node_list);
  const uint8_t in[4] = {0x7F, 0x7F, 0x7F, 0x7F}, out[4] = {0x85, 0x7F, 0x7F, 0x7F};
  ASSERT_EQ(artnet_send_address(n, e, "s", "l", in, out, 0x83, 0x11), ARTNET_OK);
  const uint8_t settings[4] = {1, 0, 0, 0};
  ASSERT_EQ(artnet_send_input(n, e, settings), ARTNET_OK);
  ASSERT_EQ(artnet_send_firmware_reply(n, e, ARTNET_FIRMWARE_ALLGOOD), ARTNET_OK);
  ASSERT_EQ(sent.size(), 3u);
  for (const auto &p : sent) EXPECT_EQ(p.to, Ip(Ns().peerAddr));
  EXPECT_EQ(sent[0].bytes.size(), 107u);
  EXPECT_EQ(sent[1].bytes[15], 2); // NumPorts from the entry
  EXPECT_EQ(sent[2].bytes[14], 0x01);

  // An entry that is not in the node list and a null entry are refused with ARTNET_ERR_ARG, and a
  // plain node may not send ArtInput.
  artnet_node_entry_s stranger{};
  EXPECT_EQ(artnet_send_address(n, &stranger, "s", "l", in, out, 0, 0), ARTNET_ERR_ARG);
  EXPECT_EQ(artnet_send_input(n, nullptr, settings), ARTNET_ERR_ARG);
  artnet_node plain = StartedNode(Ns().addr, ARTNET_TYPE_NODE);
  auto reply = ListenerReply(Ns().peerAddr, {0x01});
  ASSERT_EQ(artnet_nl_update(plain->node_list, &reply), ARTNET_OK);
  EXPECT_EQ(artnet_send_input(plain, artnet_nl_first(plain->node_list), settings), ARTNET_ERR_STATE);
}

// The 750 words are 1500 bytes. artnet_send_firmware sends block 0 with 1024 bytes, type 0x00 and
// total 750, and artnet_tx_firmware_packet sends block 1 with the remaining 476 bytes, type 0x02
// and a zero tail. bytes_current then reaches 1500.
TEST_F(SendingTest, FirmwareBlocksFollowTheImage) {
  AddListener(Ns().peerAddr, {});
  artnet_node_entry e = artnet_nl_first(n->node_list);
  std::vector<uint16_t> image(750);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint16_t(i);
  ASSERT_EQ(artnet_send_firmware(n, e, 0, image.data(), 750, nullptr, nullptr), ARTNET_OK);
  artnet_private_entry_s *pe = find_private_entry(n, e);
  ASSERT_EQ(artnet_tx_firmware_packet(n, &pe->firmware), ARTNET_OK);
  auto blocks = SentOfType(ARTNET_FIRMWAREMASTER);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].bytes.size(), 1064u);
  EXPECT_EQ(blocks[0].bytes[14], 0x00);
  EXPECT_EQ(blocks[0].bytes[15], 0);
  EXPECT_EQ(artnet_misc_nbytes_to_32(&blocks[0].bytes[16]), 750u);
  EXPECT_EQ(std::memcmp(&blocks[0].bytes[40], image.data(), 1024), 0);
  EXPECT_EQ(blocks[1].bytes[14], 0x02);
  EXPECT_EQ(blocks[1].bytes[15], 1);
  EXPECT_EQ(std::memcmp(&blocks[1].bytes[40], reinterpret_cast<uint8_t *>(image.data()) + 1024, 476), 0);
  EXPECT_EQ(blocks[1].bytes[40 + 476], 0);
  EXPECT_EQ(pe->firmware.bytes_current, 1500);

  // A small UBEA image is one first block.
  std::vector<uint16_t> small(50, 0xABCD);
  // 50 words fit in one block, so the single block sent is typed 0x03.
  ASSERT_EQ(artnet_send_firmware(n, e, 1, small.data(), 50, nullptr, nullptr), ARTNET_OK);
  EXPECT_EQ(SentOfType(ARTNET_FIRMWAREMASTER).back().bytes[14], 0x03);
}

} // namespace
