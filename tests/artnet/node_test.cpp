// Node lifecycle, configuration, port addressing and their error reports.
#include "fixture.h"
#include "artnet/packets.h"
#include "support/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>

namespace {

using beamtest::EngineTest;
using beamtest::Ns;

class NodeTest : public EngineTest {};

// Reads the node report of a captured reply as a C string that starts at REPLY_NODE_REPORT, so it
// stops at the first zero byte in the reply buffer.
std::string Report(const std::vector<uint8_t> &reply) {
  return std::string(reinterpret_cast<const char *>(reply.data() + REPLY_NODE_REPORT));
}

TEST_F(NodeTest, NewNodeHasItsDefaults) {
  // A fresh node starts in standby as a server with no socket (sd -1). Its report code is 1, which
  // is why every report string later in this file begins "0001". Its addresses come from the
  // namespace interface.
  artnet_node n = NewNode(Ns().addr);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->mode, ARTNET_MODE_STANDBY);
  EXPECT_EQ(n->node_type, ARTNET_TYPE_SERVER);
  EXPECT_EQ(n->sd, -1);
  EXPECT_EQ(n->report_code, 1);
  EXPECT_EQ(n->reply_addr, 0u);
  EXPECT_EQ(n->master, 1);
  EXPECT_EQ(n->ip_addr, beamtest::Ip(Ns().addr));
  EXPECT_EQ(n->bcast_addr, beamtest::Ip(Ns().bcast));
  // length starts at -1 so that the check below shows artnet_read_dmx writing 0 for a port that
  // has received nothing yet.
  int length = -1;
  uint8_t *dmx = artnet_read_dmx(n, 0, &length);
  ASSERT_NE(dmx, nullptr);
  EXPECT_EQ(length, 0);
  // The returned buffer is read as 512 bytes, and all of them must be zero.
  EXPECT_EQ(std::vector<uint8_t>(dmx, dmx + 512), std::vector<uint8_t>(512, 0));
  // Each direction has four ports: every input starts disabled and every output starts with HTP
  // merging.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(n->in[i].port.enabled);
    EXPECT_EQ(n->out[i].merge_mode, ARTNET_MERGE_HTP);
  }
}

TEST_F(NodeTest, LifecycleModesAndResults) {
  // On a standby node, stop and get_sd give ARTNET_ERR_ACTION. On a running node, a second start,
  // setoem and setesta give ARTNET_ERR_STATE. Stop then returns the node to sd -1, from which it
  // can start again.
  artnet_node n = NewNode(Ns().addr);
  EXPECT_EQ(artnet_stop(n), ARTNET_ERR_ACTION);
  EXPECT_EQ(artnet_get_sd(n), ARTNET_ERR_ACTION);
  EXPECT_EQ(artnet_start(n), ARTNET_OK);
  EXPECT_EQ(n->mode, ARTNET_MODE_ON);
  // Starting points reply_addr at the broadcast address of the interface, where it was 0 before.
  EXPECT_EQ(n->reply_addr, n->bcast_addr);
  EXPECT_GE(artnet_get_sd(n), 0);
  EXPECT_EQ(artnet_start(n), ARTNET_ERR_STATE);
  EXPECT_EQ(artnet_setoem(n, 1, 2), ARTNET_ERR_STATE);
  EXPECT_EQ(artnet_setesta(n, 1, 2), ARTNET_ERR_STATE);
  EXPECT_EQ(artnet_stop(n), ARTNET_OK);
  EXPECT_EQ(n->sd, -1);
  EXPECT_EQ(artnet_start(n), ARTNET_OK); // a stopped node starts again
  // None of the refused calls above reached the error handler: ERR_ACTION and ERR_STATE are
  // returned without a report.
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
}

TEST_F(NodeTest, StartAnnouncesByType) {
  // The default node type is server, and its start sends exactly two packets in this order: an
  // ArtPoll, then a TOD request.
  artnet_node server = NewNode(Ns().addr);
  ASSERT_EQ(artnet_start(server), ARTNET_OK);
  // sent records every outgoing packet in send order, with its type, raw bytes and destination.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, ARTNET_POLL);
  EXPECT_EQ(sent[0].bytes[12], 0x02); // TalkToMe from ARTNET_TTM_REPLY_ON_CHANGE
  // The poll is broadcast on the interface's broadcast address, not sent to a single peer.
  EXPECT_EQ(sent[0].to, beamtest::Ip(Ns().bcast));
  EXPECT_EQ(sent[1].type, ARTNET_TODREQUEST);

  // Cleared so that the next node's start is counted on its own.
  sent.clear();
  artnet_node node = NewNode(Ns().addr);
  artnet_set_node_type(node, ARTNET_TYPE_NODE);
  ASSERT_EQ(artnet_start(node), ARTNET_OK);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, ARTNET_REPLY);
  // A node of type NODE announces itself with a single ArtPollReply instead of polling. Its report
  // carries the starting report code 1 and a reply count of 1.
  EXPECT_EQ(Report(sent[0].bytes), "0001 [0001] lumenode");

  artnet_node router = NewNode(Ns().addr);
  artnet_set_node_type(router, ARTNET_TYPE_ROUTER);
  // A router is refused with ARTNET_ERR_STATE, but the mode has already been switched to ON, so
  // the node is left marked as running.
  EXPECT_EQ(artnet_start(router), ARTNET_ERR_STATE);
  EXPECT_EQ(router->mode, ARTNET_MODE_ON);
  EXPECT_EQ(errors.Last(), "artnet error: Node type not recognised!");
}

TEST_F(NodeTest, NullNodeIsReportedByName) {
  // The array initialiser evaluates its calls left to right, so errors.messages[i] is the message
  // of cases[i]. Every one of these calls must report exactly one message.
  const struct {
    const char *name;
    int result;
  } cases[] = {
      {"artnet_start", artnet_start(nullptr)},
      {"artnet_stop", artnet_stop(nullptr)},
      {"artnet_destroy", artnet_destroy(nullptr)},
      {"artnet_setoem", artnet_setoem(nullptr, 0, 0)},
      {"artnet_set_short_name", artnet_set_short_name(nullptr, "x")},
      {"artnet_set_subnet_addr", artnet_set_subnet_addr(nullptr, 1)},
      {"artnet_set_port_addr", artnet_set_port_addr(nullptr, 0, ARTNET_DIR_INPUT, 1)},
      {"artnet_set_handler", artnet_set_handler(nullptr, ARTNET_ON_DMX, nullptr, nullptr)},
      {"artnet_set_dmx_handler", artnet_set_dmx_handler(nullptr, nullptr, nullptr)},
      {"artnet_get_config", artnet_get_config(nullptr, nullptr)},
      {"artnet_send_poll", artnet_send_poll(nullptr, nullptr, 0)},
      {"artnet_send_dmx", artnet_send_dmx(nullptr, 0, 1, nullptr, nullptr)},
      {"artnet_send_tod_data", artnet_send_tod_data(nullptr, 0)},
      {"artnet_dump_config", artnet_dump_config(nullptr)},
  };
  // One message per null call, no more and no fewer.
  ASSERT_EQ(errors.messages.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].result, ARTNET_ERR_ARG) << cases[i].name;
    EXPECT_EQ(errors.messages[i],
              std::string("artnet error: ") + cases[i].name + " : argument 1 (artnet_node) was null");
  }
  errors.Clear();
  // artnet_read_dmx is the exception: with a null node it returns nullptr silently, without
  // reporting.
  EXPECT_EQ(artnet_read_dmx(nullptr, 0, nullptr), nullptr);
  EXPECT_TRUE(errors.messages.empty());
}

TEST_F(NodeTest, ArgumentErrorsAreReportedAndChangeNothing) {
  // Every call in the table below fails with ARTNET_ERR_ARG and reports one message. Afterwards
  // the loop at the end checks that none of them changed the node. Some messages end in a newline
  // and some do not, and the comparison is exact.
  artnet_node n = NewNode(Ns().addr);
  // Port addresses must fit 0..15, so 16 (0x10) is refused. Directions 3, 0 and 7 are invalid,
  // handler name 11 is invalid, and a broadcast limit of 31 exceeds 30.
  const struct {
    int result;
    const char *message;
  } cases[] = {
      {artnet_set_port_addr(n, 4, ARTNET_DIR_INPUT, 1),
       "artnet_set_port_addr : port index out of bounds (4 < 0 || 4 > ARTNET_MAX_PORTS)"},
      {artnet_set_port_addr(n, 1, ARTNET_DIR_OUTPUT, 16),
       "artnet_set_port_addr : Attempt to set port 1 to invalid address 0x10\n"},
      {artnet_set_port_addr(n, 1, artnet_port_dir_t(3), 1), "artnet_set_port_addr : Invalid port direction\n"},
      {artnet_disable_port(n, -1, ARTNET_DIR_OUTPUT),
       "artnet_disable_port : port index out of bounds (-1 < 0 || -1 > ARTNET_MAX_PORTS)"},
      {artnet_disable_port(n, 0, artnet_port_dir_t(0)), "artnet_disable_port : Invalid port direction\n"},
      {artnet_get_universe_addr(n, 0, artnet_port_dir_t(7)), "artnet_get_universe_addr : Invalid port direction\n"},
      {artnet_set_handler(n, artnet_handler_name_t(11), nullptr, nullptr),
       "artnet_set_handler : Invalid handler defined"},
      {artnet_set_bcast_limit(n, 31), "attempt to set bcast limit > 30"},
      {artnet_set_port_type(n, 9, ARTNET_PORT_ENABLE_OUTPUT, ARTNET_DATA_DMX),
       "artnet_set_port_type : port index out of bounds (9 < 0 || 9 > ARTNET_MAX_PORTS)"},
  };
  ASSERT_EQ(errors.messages.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].result, ARTNET_ERR_ARG) << cases[i].message;
    EXPECT_EQ(errors.messages[i], std::string("artnet error: ") + cases[i].message);
  }
  // Reading DMX from port index 4 is refused with a report and returns nullptr.
  EXPECT_EQ(artnet_read_dmx(n, 4, nullptr), nullptr);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_read_dmx : port index out of bounds (4 < 0 || 4 > ARTNET_MAX_PORTS)");
  // After every refused call, all ports are still disabled and the output addresses are still 0.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(n->in[i].port.enabled);
    EXPECT_FALSE(n->out[i].port.enabled);
    EXPECT_EQ(n->out[i].port.addr, 0);
  }
  // The broadcast limit starts at 0. The limit of 30 itself is accepted, which makes 30 the
  // largest allowed value.
  EXPECT_EQ(n->bcast_limit, 0);
  EXPECT_EQ(artnet_set_bcast_limit(n, 30), ARTNET_OK);
  EXPECT_EQ(n->bcast_limit, 30);
}

TEST_F(NodeTest, PortAddressTakesSubnetAsHighNibble) {
  // The universe address is (subnet & 0x0F) << 4 | port address. For example, subnet 3 with output
  // port 2 set to 15 gives 0x3F, and input port 0 set to 4 gives 0x34.
  artnet_node n = NewNode(Ns().addr);
  ASSERT_EQ(artnet_set_subnet_addr(n, 3), ARTNET_OK);
  ASSERT_EQ(artnet_set_port_addr(n, 2, ARTNET_DIR_OUTPUT, 15), ARTNET_OK);
  ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_INPUT, 4), ARTNET_OK);
  EXPECT_EQ(artnet_get_universe_addr(n, 2, ARTNET_DIR_OUTPUT), 0x3F);
  EXPECT_EQ(artnet_get_universe_addr(n, 0, ARTNET_DIR_INPUT), 0x34);
  // default_addr keeps the value the caller set, here 15.
  EXPECT_EQ(n->out[2].port.default_addr, 15);

  // The subnet is stored whole as 0x15, but only its low nibble 5 is used. That gives 0x5F and
  // 0x54, and 0x50 for input port 1, which was never set and still has address 0.
  ASSERT_EQ(artnet_set_subnet_addr(n, 0x15), ARTNET_OK); // only the low nibble reaches addresses
  EXPECT_EQ(n->subnet, 0x15);
  EXPECT_EQ(artnet_get_universe_addr(n, 2, ARTNET_DIR_OUTPUT), 0x5F);
  EXPECT_EQ(artnet_get_universe_addr(n, 0, ARTNET_DIR_INPUT), 0x54);
  EXPECT_EQ(artnet_get_universe_addr(n, 1, ARTNET_DIR_INPUT), 0x50); // disabled ports follow too

  artnet_node_config_s config;
  // The short name is cut to 17 characters plus a terminator, and the 100-character long name is
  // cut to 63 plus a terminator. These match the 18-byte and 64-byte name fields.
  ASSERT_EQ(artnet_set_short_name(n, "a-short-name-that-is-too-long"), ARTNET_OK);
  ASSERT_EQ(artnet_set_long_name(n, std::string(100, 'L').c_str()), ARTNET_OK);
  ASSERT_EQ(artnet_get_config(n, &config), ARTNET_OK);
  EXPECT_EQ(std::string(config.short_name), "a-short-name-that");
  EXPECT_EQ(std::string(config.long_name), std::string(63, 'L'));
  EXPECT_EQ(config.subnet, 0x15);
  // The config reports each port's own 4-bit address (4 and 15), not the universe combined with
  // the subnet.
  EXPECT_EQ(config.in_ports[0], 4);
  EXPECT_EQ(config.out_ports[2], 15);
}

TEST_F(NodeTest, RunningChangesAnnounceOnceEach) {
  // On a running node, each change of port address or subnet sends one ArtPollReply. Setting the
  // value it already has sends none.
  artnet_node n = StartedNode(Ns().addr);
  ASSERT_EQ(artnet_set_port_addr(n, 1, ARTNET_DIR_INPUT, 2), ARTNET_OK);
  EXPECT_EQ(SentOfType(ARTNET_REPLY).size(), 1u);
  ASSERT_EQ(artnet_set_port_addr(n, 1, ARTNET_DIR_INPUT, 2), ARTNET_OK); // same universe: nothing
  EXPECT_EQ(SentOfType(ARTNET_REPLY).size(), 1u);

  // Non-zero sequence numbers are planted here so that the subnet change can be seen resetting
  // them.
  n->in[1].seq = 9;
  n->in[3].seq = 4;
  ASSERT_EQ(artnet_set_subnet_addr(n, 0), ARTNET_OK); // current subnet: nothing
  EXPECT_EQ(SentOfType(ARTNET_REPLY).size(), 1u);
  // Subnet 7 with input port 1 at 2 makes SwIn 0x72 in the reply. The report's bracketed count
  // reads 0002 because this is the second reply of the test.
  ASSERT_EQ(artnet_set_subnet_addr(n, 7), ARTNET_OK);
  auto replies = SentOfType(ARTNET_REPLY);
  ASSERT_EQ(replies.size(), 2u);
  // Both input sequences are reset, including port 3, which was never enabled.
  EXPECT_EQ(n->in[1].seq, 0);
  EXPECT_EQ(n->in[3].seq, 0);
  EXPECT_EQ(replies[1].bytes[REPLY_SUBSWITCH + 1], 7);
  EXPECT_EQ(replies[1].bytes[REPLY_SW_IN + 1], 0x72);
  EXPECT_EQ(replies[1].bytes[REPLY_NUM_PORTS + 1], 2);
  EXPECT_EQ(Report(replies[1].bytes), "0001 [0002] lumenode");

  // Disabling the only enabled input sends a reply with NumPorts 0. Disabling it again sends
  // nothing and keeps its default_addr of 2.
  ASSERT_EQ(artnet_disable_port(n, 1, ARTNET_DIR_INPUT), ARTNET_OK);
  EXPECT_EQ(SentOfType(ARTNET_REPLY).size(), 3u);
  EXPECT_EQ(SentOfType(ARTNET_REPLY).back().bytes[REPLY_NUM_PORTS + 1], 0);
  ASSERT_EQ(artnet_disable_port(n, 1, ARTNET_DIR_INPUT), ARTNET_OK); // already disabled
  EXPECT_EQ(SentOfType(ARTNET_REPLY).size(), 3u);
  EXPECT_EQ(n->in[1].port.default_addr, 2);

  // Names and port types only change the template; the next reply carries them.
  ASSERT_EQ(artnet_set_short_name(n, "renamed"), ARTNET_OK);
  artnet_set_port_type(n, 0, ARTNET_PORT_ENABLE_INPUT, ARTNET_DATA_DMX);
  EXPECT_EQ(SentOfType(ARTNET_REPLY).size(), 3u);
  // Two explicit replies bring the count to five: one each for the port, the subnet and the
  // disable, then these two. That is why the report ends "[0005]".
  ASSERT_EQ(artnet_send_poll_reply(n), ARTNET_OK);
  ASSERT_EQ(artnet_send_poll_reply(n), ARTNET_OK);
  auto last = SentOfType(ARTNET_REPLY).back();
  EXPECT_STREQ(reinterpret_cast<const char *>(last.bytes.data() + REPLY_SHORT_NAME), "renamed");
  EXPECT_EQ(last.bytes[REPLY_PORT_TYPES], 0); // not rebuilt by a port type change
  EXPECT_EQ(Report(last.bytes), "0001 [0005] lumenode");
}

TEST_F(NodeTest, NetSetsTheHighByteOfEveryPortAddress) {
  // Input port 1 is enabled at address 2 and given sequence 9 before the Net changes start, so its
  // reset can be checked at the end.
  artnet_node n = StartedNode(Ns().addr);
  ASSERT_EQ(artnet_set_port_addr(n, 1, ARTNET_DIR_INPUT, 2), ARTNET_OK);
  sent.clear();
  n->in[1].seq = 9;
  // The rows run in order on one node, and replies counts the announcements made so far. Net must
  // be 0..127: 128 and 0xFF are refused with a report and leave Net at 127. Setting the current
  // value sends nothing.
  const struct {
    uint8_t net;
    int result;
    uint8_t netAfter;
    size_t replies; // announcements so far
  } cases[] = {
      {0, ARTNET_OK, 0, 0},          // current Net: nothing
      {1, ARTNET_OK, 1, 1},          //
      {127, ARTNET_OK, 127, 2},      //
      {128, ARTNET_ERR_ARG, 127, 2}, // not a Net: refused, nothing changes
      {0xFF, ARTNET_ERR_ARG, 127, 2}, {0, ARTNET_OK, 0, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.net));
    // Cleared on every row so that the emptiness check applies to this call alone.
    errors.Clear();
    EXPECT_EQ(artnet_set_net_addr(n, c.net), c.result);
    EXPECT_EQ(n->net, c.netAfter);
    EXPECT_EQ(errors.messages.empty(), c.result == ARTNET_OK);
    auto replies = SentOfType(ARTNET_REPLY);
    ASSERT_EQ(replies.size(), c.replies);
    if (!replies.empty()) {
      // Net travels in the first SubSwitch byte of the reply (NetSwitch), and SubSwitch is in the
      // byte after it.
      EXPECT_EQ(replies.back().bytes[REPLY_SUBSWITCH], n->net); // NetSwitch
    }
    artnet_node_config_s config;
    ASSERT_EQ(artnet_get_config(n, &config), ARTNET_OK);
    EXPECT_EQ(config.net, c.netAfter);
  }
  EXPECT_EQ(n->in[1].seq, 0) << "a moved input port restarts its sequence";
  // The last row set Net back to 0, and artnet_get_universe_addr still returns the 8-bit
  // subnet/port value 0x02 for input port 1.
  EXPECT_EQ(artnet_get_universe_addr(n, 1, ARTNET_DIR_INPUT), 0x02) << "the 8-bit result keeps its meaning";
  // The null check is also made on this path and is reported by the function's own name.
  EXPECT_EQ(artnet_set_net_addr(nullptr, 1), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_set_net_addr : argument 1 (artnet_node) was null");

  // When net_net_ctl is set, the setter still returns ARTNET_OK, but it changes only default_net.
  // It sets report_code to 0x000F and sends no announcement.
  n->net_net_ctl = 1; // the network holds the Net
  n->net = 4;
  sent.clear();
  ASSERT_EQ(artnet_set_net_addr(n, 5), ARTNET_OK);
  EXPECT_EQ(n->net, 4);
  EXPECT_EQ(n->default_net, 5);
  EXPECT_EQ(n->report_code, 0x000F);
  EXPECT_TRUE(sent.empty());
}

TEST_F(NodeTest, NetworkControlledValuesRefuseLocalChanges) {
  artnet_node n = StartedNode(Ns().addr);
  // A set subnet_net_ctl works the same way for the subnet: the value stays 2, the request goes to
  // default_subnet, and the report code becomes 0x000F.
  n->subnet_net_ctl = 1;
  n->subnet = 2;
  ASSERT_EQ(artnet_set_subnet_addr(n, 5), ARTNET_OK);
  EXPECT_EQ(n->subnet, 2);
  EXPECT_EQ(n->default_subnet, 5);
  EXPECT_EQ(n->report_code, 0x000F);

  // report_code is put back to 1 so that the port case below has to set 0x000F again by itself.
  n->report_code = 1;
  n->out[0].port.net_ctl = 1;
  n->out[0].port.addr = 0x29;
  // For a port whose net_ctl is set, the request is stored only in default_addr and the live
  // address 0x29 stays. The port is still enabled, and no packet is sent.
  ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_OUTPUT, 3), ARTNET_OK);
  EXPECT_EQ(n->out[0].port.addr, 0x29);
  EXPECT_EQ(n->out[0].port.default_addr, 3);
  EXPECT_TRUE(n->out[0].port.enabled);
  EXPECT_EQ(n->report_code, 0x000F);
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(artnet_send_poll_reply(n), ARTNET_OK);
  // The next reply shows the new code in lower-case hex ("000f"), followed by a reply count of 1.
  EXPECT_EQ(Report(sent.back().bytes), "000f [0001] lumenode");
}

TEST_F(NodeTest, JoinBuildsOneRingWithOneMaster) {
  // artnet_join(a, x) inserts x directly after a. Joining b and then c gives the ring a→c→b→a, and
  // a stays the only master.
  artnet_node a = NewNode(Ns().addr);
  artnet_node b = NewNode(Ns().addr);
  artnet_node c = NewNode(Ns().addr);
  EXPECT_EQ(artnet_join(a, b), ARTNET_OK);
  EXPECT_EQ(artnet_join(a, c), ARTNET_OK);
  EXPECT_EQ(a->peer, c);
  EXPECT_EQ(c->peer, b);
  EXPECT_EQ(b->peer, a);
  EXPECT_EQ(a->master + b->master + c->master, 1);
  EXPECT_EQ(a->master, 1);

  ASSERT_EQ(artnet_start(a), ARTNET_OK);
  // Starting the master starts the whole ring on one socket, which every member shares.
  EXPECT_EQ(b->sd, a->sd);
  EXPECT_EQ(c->sd, a->sd);
  // Once the ring runs, joining is refused with ARTNET_ERR_ACTION and a report. A null node gives
  // ARTNET_ERR_ARG.
  EXPECT_EQ(artnet_join(a, b), ARTNET_ERR_ACTION);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_join called after artnet_start");
  EXPECT_EQ(artnet_join(nullptr, b), ARTNET_ERR_ARG);
  // Unlink before the fixture stops them: only the master owns the socket.
  artnet_stop(a);
  // Every peer link is cleared so that the fixture's teardown stops each node alone.
  a->peer = b->peer = c->peer = nullptr;
}

// fcntl(F_GETFD) returns -1 for a descriptor that is not open, which lets the test see when the
// shared socket is closed.
bool IsOpen(int sd) { return fcntl(sd, F_GETFD) != -1; }

TEST_F(NodeTest, NodesJoinARunningRingAndTheSocketOutlivesItsOpener) {
  artnet_node a = StartedNode(Ns().addr);
  artnet_node b = NewNode(Ns().addr);
  artnet_node c = NewNode(Ns().addr);
  // The socket a opened is kept so its lifetime can be followed after a stops.
  const int sd = a->sd;
  ASSERT_EQ(artnet_join(a, b), ARTNET_OK);
  // b joined a running ring, so its start reuses the ring's socket instead of opening one.
  ASSERT_EQ(artnet_start(b), ARTNET_OK);
  EXPECT_EQ(artnet_get_sd(b), sd) << "opened nothing of its own";
  // c joins through b, which is not the master, and still gets the ring's socket.
  ASSERT_EQ(artnet_join(b, c), ARTNET_OK) << "through any member of the running ring";
  EXPECT_EQ(c->sd, sd);
  ASSERT_EQ(artnet_start(c), ARTNET_OK);
  EXPECT_EQ(a->master + b->master + c->master, 1);
  EXPECT_EQ(a->master, 1) << "the opener stays the owner";

  // Refused: a running node, or one already in a running ring, cannot join.
  artnet_node lone = StartedNode(Ns().addr2);
  errors.Clear();
  // Each pair is refused: the running lone node joining c, b joining the running lone node, and a
  // joining c, which is already in its ring. Each refusal reports once.
  for (auto pair : {std::pair{lone, c}, std::pair{b, lone}, std::pair{a, c}}) {
    EXPECT_EQ(artnet_join(pair.first, pair.second), ARTNET_ERR_ACTION);
    EXPECT_EQ(errors.Last(), "artnet error: artnet_join called after artnet_start");
  }

  // Stopping a unlinks it and sets its sd to -1, but the socket stays open while b and c use it.
  // The remaining two still have exactly one master between them.
  ASSERT_EQ(artnet_stop(a), ARTNET_OK);
  EXPECT_TRUE(IsOpen(sd)) << "b and c still run on it";
  EXPECT_EQ(a->peer, nullptr);
  EXPECT_EQ(a->sd, -1);
  EXPECT_EQ(b->master + c->master, 1);
  EXPECT_EQ(b->peer, c);
  EXPECT_EQ(c->peer, b);
  // Stopping b leaves c alone as master with no peer. Stopping c, the last user, closes the
  // socket.
  ASSERT_EQ(artnet_stop(b), ARTNET_OK);
  EXPECT_TRUE(IsOpen(sd));
  EXPECT_EQ(c->master, 1);
  EXPECT_EQ(c->peer, nullptr) << "a ring of one is no ring";
  ASSERT_EQ(artnet_stop(c), ARTNET_OK);
  EXPECT_FALSE(IsOpen(sd)) << "closed with its last user";

  // A stopped node runs alone again, on a socket of its own.
  ASSERT_EQ(artnet_start(a), ARTNET_OK);
  // a restarts alone and opens a new socket of its own.
  EXPECT_TRUE(IsOpen(a->sd));
  EXPECT_EQ(a->peer, nullptr);
  // Only the three refused joins produced reports.
  EXPECT_EQ(errors.messages.size(), 3u) << "the three refusals only";
}

TEST_F(NodeTest, DestroyedNodesLeaveTheirRing) {
  // Outside the fixture: these are freed here.
  artnet_node a = artnet_new(Ns().addr.c_str(), 0);
  // artnet_join(a, b) then artnet_join(a, c) builds a→c→b. Destroying c closes the ring to a↔b.
  artnet_node b = artnet_new(Ns().addr.c_str(), 0);
  artnet_node c = artnet_new(Ns().addr.c_str(), 0);
  ASSERT_EQ(artnet_join(a, b), ARTNET_OK);
  ASSERT_EQ(artnet_join(a, c), ARTNET_OK);
  ASSERT_EQ(artnet_destroy(c), ARTNET_OK);
  EXPECT_EQ(a->peer, b);
  EXPECT_EQ(b->peer, a);
  // Destroying the standby master leaves b alone and makes it master, so b's own start opens a
  // socket.
  ASSERT_EQ(artnet_destroy(a), ARTNET_OK); // the master of a ring in standby
  EXPECT_EQ(b->peer, nullptr);
  EXPECT_EQ(b->master, 1) << "opens the socket at its start";
  ASSERT_EQ(artnet_start(b), ARTNET_OK);
  EXPECT_TRUE(IsOpen(b->sd));

  // A running member destroyed without a stop leaves the socket to the rest.
  artnet_node d = artnet_new(Ns().addr.c_str(), 0);
  // d runs on b's socket. Destroying d without a stop unlinks it and leaves the socket open for b.
  // b's stop then closes it.
  ASSERT_EQ(artnet_join(b, d), ARTNET_OK);
  ASSERT_EQ(artnet_start(d), ARTNET_OK);
  const int sd = b->sd;
  ASSERT_EQ(artnet_destroy(d), ARTNET_OK);
  EXPECT_EQ(b->peer, nullptr);
  EXPECT_TRUE(IsOpen(sd));
  EXPECT_EQ(artnet_stop(b), ARTNET_OK);
  EXPECT_FALSE(IsOpen(sd));
  EXPECT_EQ(artnet_destroy(b), ARTNET_OK);
  // No lifecycle step in this test reported an error.
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
}

} // namespace
