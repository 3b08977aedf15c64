// Remote programming (ArtAddress, ArtInput) and RDM (ArtTodRequest,
// ArtTodControl, ArtRdm) received through real datagrams.
#include "rx_fixture.h"

#include <cstring>

namespace rxtest {
namespace {

// 0x7F in a SwIn, SwOut or SubSwitch byte leaves that setting as it is.
const uint8_t kKeep[4] = {0x7F, 0x7F, 0x7F, 0x7F};

class Program : public RxTest {
protected:
  // Output ports 0 and 1 on universes 1 and 2, input port 0 on 4.
  void Start(artnet_node_type type) {
    // Output ports 0 and 1 start on universes 1 and 2, with subnet and Net 0.
    StartNode(type, {0x01, 0x02});
    ASSERT_EQ(artnet_set_port_addr(node, 0, ARTNET_DIR_INPUT, 0x04), ARTNET_OK);
    // Counts every program callback in programCalls through the user pointer.
    artnet_set_program_handler(
        node, [](artnet_node, void *user) { return ++*static_cast<int *>(user); }, &programCalls);
    // Clears what the node sent while starting, so a later DrainOpcode sees only replies to the
    // test's own packets.
    peer->Drain(100);
  }
  // The NetSwitch default is 0x00, which sends the Net back to its local default. Empty names
  // leave both names unchanged, as NamesStartingWithZeroOr7FAreNotChanged shows.
  void Apply(const uint8_t swIn[4], const uint8_t swOut[4], uint8_t sub, uint8_t command = 0,
             const Bytes &shortName = {}, const Bytes &longName = {}, uint8_t netSwitch = 0x00) {
    Deliver(Address(shortName, longName, swIn, swOut, sub, command, netSwitch));
  }
  int programCalls = 0;
};

TEST_F(Program, SubnetAndOutputAddressUnderNetworkControlThenReleased) {
  Start(ARTNET_TYPE_NODE);
  const uint8_t out[4] = {0x7F, 0x85, 0x7F, 0x7F};
  // Taken before the packet, so an ArtPollReply sent as a response can be shown not to count as
  // unsolicited.
  const int unsolicited = node->reply_count;
  // Bit 7 set means program. 0x83 sets subnet 3, and 0x85 puts port 1 on universe 5, giving 0x35.
  // The subnet moves port 0 to 0x31 and the input to 0x34.
  Apply(kKeep, out, 0x83);

  EXPECT_EQ(artnet_get_universe_addr(node, 1, ARTNET_DIR_OUTPUT), 0x35);
  EXPECT_EQ(artnet_get_universe_addr(node, 0, ARTNET_DIR_OUTPUT), 0x31) << "subnet change moves every port";
  EXPECT_EQ(artnet_get_universe_addr(node, 0, ARTNET_DIR_INPUT), 0x34);
  EXPECT_EQ(node->out[1].port.enabled, 1);
  EXPECT_EQ(programCalls, 1);
  auto replies = peer->DrainOpcode(0x2100);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].bytes[19], 3);         // SubSwitch
  EXPECT_EQ(replies[0].bytes[190 + 1], 0x35); // SwOut[1]
  EXPECT_EQ(node->reply_count, unsolicited) << "answered as a response";

  // Local changes are refused while the network holds the values.
  EXPECT_EQ(artnet_set_port_addr(node, 1, ARTNET_DIR_OUTPUT, 0x07), ARTNET_OK);
  EXPECT_EQ(artnet_set_subnet_addr(node, 5), ARTNET_OK);
  EXPECT_EQ(node->report_code, ARTNET_RC_USER_FAIL);
  EXPECT_EQ(artnet_get_universe_addr(node, 1, ARTNET_DIR_OUTPUT), 0x35);
  // Discards whatever the refused calls sent, so the release below is checked on its own.
  peer->Drain(50);

  // 0x00 gives the port back its default universe and local control.
  const uint8_t release[4] = {0x7F, 0x00, 0x7F, 0x7F};
  // SubSwitch 0x7F keeps subnet 3. SwOut 0x00 restores port 1's local default, which is 0x07 from
  // the refused call above, not the starting 2: hence 0x37.
  Apply(kKeep, release, 0x7F);
  EXPECT_EQ(artnet_get_universe_addr(node, 1, ARTNET_DIR_OUTPUT), 0x37) << "(3 << 4) | default universe";
  // With network control released, local changes take effect again: 0x09 under subnet 3 gives
  // 0x39.
  ASSERT_EQ(artnet_set_port_addr(node, 1, ARTNET_DIR_OUTPUT, 0x09), ARTNET_OK);
  EXPECT_EQ(artnet_get_universe_addr(node, 1, ARTNET_DIR_OUTPUT), 0x39);
}

TEST_F(Program, SubnetDefaultsRestoresTheLocalSubnetOnEveryPort) {
  Start(ARTNET_TYPE_NODE);
  Apply(kKeep, kKeep, 0x83);
  ASSERT_EQ(node->subnet, 3);
  ASSERT_EQ(node->subnet_net_ctl, 1);
  // A nonzero sequence shows whether the address change resets it.
  node->in[0].seq = 42;
  // SubSwitch 0x00 restores the local subnet 0 and clears network control, moving every port's
  // high nibble back to 0.
  Apply(kKeep, kKeep, 0x00);
  EXPECT_EQ(node->subnet, 0);
  EXPECT_EQ(node->subnet_net_ctl, 0);
  for (int i = 0; i < 2; i++) EXPECT_EQ(artnet_get_universe_addr(node, i, ARTNET_DIR_OUTPUT) >> 4, 0) << i;
  EXPECT_EQ(artnet_get_universe_addr(node, 0, ARTNET_DIR_INPUT), 0x04);
  EXPECT_EQ(node->in[0].seq, 0) << "a moved input port restarts its sequence";
}

TEST_F(Program, SubSwitchKeepsOnlyTheLowNibble) {
  Start(ARTNET_TYPE_NODE);
  // SwOut 0x86 is sent again each round, so port 1 reads as universe 6 under whatever subnet the
  // round programs.
  const uint8_t out[4] = {0x7F, 0x86, 0x7F, 0x7F};
  const struct {
    uint8_t subSwitch;
    uint8_t subnet;
  } cases[] = {{0x93, 3}, {0xB5, 5}, {0xF2, 2}, {0xFF, 15}, {0xC0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.subSwitch));
    Apply(kKeep, out, c.subSwitch);
    EXPECT_EQ(node->subnet, c.subnet);
    const uint8_t high = uint8_t(c.subnet << 4);
    EXPECT_EQ(artnet_get_universe_addr(node, 0, ARTNET_DIR_OUTPUT), high | 0x01);
    EXPECT_EQ(artnet_get_universe_addr(node, 1, ARTNET_DIR_OUTPUT), high | 0x06);
    EXPECT_EQ(artnet_get_universe_addr(node, 0, ARTNET_DIR_INPUT), high | 0x04);
    auto replies = peer->DrainOpcode(0x2100);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes[19], c.subnet);     // SubSwitch
    EXPECT_EQ(replies[0].bytes[190], high | 0x01); // SwOut[0]
    EXPECT_EQ(replies[0].bytes[186], high | 0x04); // SwIn[0]
    artnet_node_config_s config;
    artnet_get_config(node, &config);
    EXPECT_EQ(config.subnet, c.subnet);
  }
}

TEST_F(Program, NetSwitchProgramsTheNetAndIsAnsweredWithAReply) {
  Start(ARTNET_TYPE_NODE);
  // Sets the value that NetSwitch 0x00 returns to at the last step.
  ASSERT_EQ(artnet_set_net_addr(node, 3), ARTNET_OK); // the local default
  peer->Drain(50);
  const struct {
    uint8_t netSwitch;
    uint8_t net;
    uint8_t netCtl;
  } steps[] = {
      {0x81, 1, 1},    // bit 7: program the low 7 bits
      {0x7F, 1, 1},    // no change
      {0x05, 1, 1},    // neither program nor default: nothing changes
      {0x40, 1, 1},    //
      {0x80, 0, 1},    // Net 0 under network control
      {0xFF, 0x7F, 1}, // highest Net
      {0x00, 3, 0},    // back to the local default
  };
  for (const auto &c : steps) {
    SCOPED_TRACE(int(c.netSwitch));
    // Reset each step. The sequence returns to 0 only when the step actually changes the Net.
    node->in[0].seq = 9;
    const uint8_t before = node->net;
    const int unsolicited = node->reply_count;
    // SubSwitch 0x7F keeps subnet 0, so SubSwitch in the reply reads 0 and port 1 stays 0x02.
    Apply(kKeep, kKeep, 0x7F, 0, {}, {}, c.netSwitch);
    EXPECT_EQ(node->net, c.net);
    EXPECT_EQ(node->net_net_ctl, c.netCtl);
    EXPECT_EQ(node->in[0].seq, before == c.net ? 9 : 0) << "a moved input port restarts its sequence";
    EXPECT_EQ(artnet_get_universe_addr(node, 1, ARTNET_DIR_OUTPUT), 0x02) << "sub-net and universe stay";
    artnet_node_config_s config;
    ASSERT_EQ(artnet_get_config(node, &config), ARTNET_OK);
    EXPECT_EQ(config.net, c.net);
    auto replies = peer->DrainOpcode(0x2100);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes[18], c.net); // NetSwitch
    EXPECT_EQ(replies[0].bytes[19], 0);     // SubSwitch
    EXPECT_EQ(node->reply_count, unsolicited) << "answered as a response";
  }
}

TEST_F(Program, ProgrammedNetHoldsAgainstLocalChangesAndMovesDmx) {
  Start(ARTNET_TYPE_NODE);
  // Programs Net 1 with 0x81. Later Applies default NetSwitch to 0x00, so the next packet here
  // passes it explicitly.
  Apply(kKeep, kKeep, 0x7F, 0, {}, {}, 0x81);
  peer->Drain(50);
  // Refused while the network holds the Net, but 5 is kept as the new local default, as the end of
  // this test shows.
  EXPECT_EQ(artnet_set_net_addr(node, 5), ARTNET_OK);
  EXPECT_EQ(node->report_code, ARTNET_RC_USER_FAIL);
  EXPECT_EQ(node->net, 1);
  EXPECT_TRUE(peer->DrainOpcode(0x2100, 50).empty()) << "a refused change announces nothing";

  dmxCalls.clear();
  // Port-Address 0x0001 is Net 0 and reaches no port. 0x0101 is Net 1, SubUni 0x01 and reaches
  // port 0.
  Deliver(Dmx(0x0001, Bytes(4, 1)));
  Deliver(Dmx(0x0101, Bytes(4, 2)));
  EXPECT_EQ(dmxCalls, std::vector<int>{0}) << "only Net 1 reaches port 0 now";

  Apply(kKeep, kKeep, 0x7F, 0, {}, {}, 0x00);
  EXPECT_EQ(node->net, 5) << "the default last set locally";
}

TEST_F(Program, InputAddressesFollowTheSameRules) {
  Start(ARTNET_TYPE_NODE);
  node->in[0].seq = 9;
  node->in[1].seq = 9;
  // 0x8A programs input 0 to universe 10 under subnet 0. 0x05 lacks bit 7, is not 0x00, and leaves
  // input 1 alone.
  const uint8_t in[4] = {0x8A, 0x05, 0x7F, 0x7F}; // 0x05: neither change nor default
  Apply(in, kKeep, 0x7F);
  EXPECT_EQ(artnet_get_universe_addr(node, 0, ARTNET_DIR_INPUT), 0x0A);
  EXPECT_EQ(node->in[0].port.net_ctl, 1);
  EXPECT_EQ(node->in[0].seq, 0);
  EXPECT_EQ(node->in[1].seq, 9) << "unchanged port keeps its sequence";
  const uint8_t back[4] = {0x00, 0x7F, 0x7F, 0x7F};
  // 0x00 restores the local 0x04 and hands control back.
  Apply(back, kKeep, 0x7F);
  EXPECT_EQ(artnet_get_universe_addr(node, 0, ARTNET_DIR_INPUT), 0x04);
  EXPECT_EQ(node->in[0].port.net_ctl, 0);
}

TEST_F(Program, NamesAreStoredAsReceivedAndReadersStayInsideThem) {
  Start(ARTNET_TYPE_NODE);
  // 18 and 64 bytes fill the fields completely, leaving no room for a terminator.
  const Bytes shortName(18, 'S'); // no terminator
  const Bytes longName(64, 'L');
  Apply(kKeep, kKeep, 0x7F, 0, shortName, longName);
  EXPECT_EQ(std::memcmp(node->short_name, shortName.data(), 18), 0);
  EXPECT_EQ(std::memcmp(node->long_name, longName.data(), 64), 0);
  // Both names changed; the code reports the long name.
  EXPECT_EQ(node->report_code, ARTNET_RC_LO_NAME_OK);

  artnet_node_config_s config;
  ASSERT_EQ(artnet_get_config(node, &config), ARTNET_OK);
  EXPECT_EQ(std::memcmp(config.short_name, shortName.data(), 18), 0);
  EXPECT_EQ(std::memcmp(config.long_name, longName.data(), 64), 0);

  auto replies = peer->DrainOpcode(0x2100);
  ASSERT_EQ(replies.size(), 1u);
  const Bytes &r = replies[0].bytes;
  EXPECT_EQ(Bytes(r.begin() + 26, r.begin() + 44), shortName);
  EXPECT_EQ(Bytes(r.begin() + 44, r.begin() + 108), longName);
  // The report field directly follows the long name at offset 108. Its first characters show the
  // 64-byte name did not spill into it.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[108]), 4), "0007") << "report not overrun by the name";
}

TEST_F(Program, NamesStartingWithZeroOr7FAreNotChanged) {
  Start(ARTNET_TYPE_NODE);
  ASSERT_EQ(artnet_set_short_name(node, "keep"), ARTNET_OK);
  ASSERT_EQ(artnet_set_long_name(node, "keep long"), ARTNET_OK);
  // A first byte of 0x00 or 0x7F in either name leaves that name and the report code untouched.
  for (uint8_t first : {0x00, 0x7F}) {
    Bytes name(18, 'X');
    name[0] = first;
    Apply(kKeep, kKeep, 0x7F, 0, name, Bytes(64, first));
    EXPECT_STREQ(node->short_name, "keep");
    EXPECT_STREQ(node->long_name, "keep long");
    EXPECT_EQ(node->report_code, ARTNET_RC_POWER_OK);
  }
  // Only the short name starts with a usable byte, so only it changes and the code reports it.
  Apply(kKeep, kKeep, 0x7F, 0, Bytes{'n', 'e', 'w'});
  EXPECT_STREQ(node->short_name, "new");
  EXPECT_EQ(node->report_code, ARTNET_RC_SH_NAME_OK);
}

struct CommandCase {
  uint8_t command;
  int port;
  artnet_merge_t mode;
  uint8_t statusBefore;
  uint8_t statusAfter;
};

TEST_F(Program, CommandsSwitchMergeModeAndResetFlags) {
  Start(ARTNET_TYPE_NODE);
  const uint8_t rx = PORT_STATUS_DMX_SIP | PORT_STATUS_DMX_TEST | PORT_STATUS_DMX_TEXT;
  // In these cases the low nibble picks the port. 0x11 and 0x13 switch ports 1 and 3 to LTP, which
  // sets PORT_STATUS_LPT_MODE. 0x51 switches port 1 back and clears it. 0x05 clears port 0's three
  // received-data flags but keeps 0x80.
  const CommandCase cases[] = {
      {0x11, 1, ARTNET_MERGE_LTP, 0x80, 0x80 | PORT_STATUS_LPT_MODE},
      {0x51, 1, ARTNET_MERGE_HTP, 0x80 | PORT_STATUS_LPT_MODE, 0x80},
      {0x13, 3, ARTNET_MERGE_LTP, 0x00, PORT_STATUS_LPT_MODE},
      {0x05, 0, ARTNET_MERGE_HTP, uint8_t(0x80 | rx), 0x80},
      {0x42, 2, ARTNET_MERGE_HTP, rx, rx}, // unknown: nothing
  };
  for (const CommandCase &c : cases) {
    SCOPED_TRACE(int(c.command));
    // Every port starts from rx, so a change to any port but the chosen one is caught.
    for (auto &out : node->out) out.port.status = rx;
    node->out[c.port].port.status = c.statusBefore;
    Apply(kKeep, kKeep, 0x7F, c.command);
    EXPECT_EQ(node->out[c.port].merge_mode, c.mode);
    EXPECT_EQ(node->out[c.port].port.status, c.statusAfter);
    for (int i = 0; i < 4; i++) {
      if (i != c.port) {
        EXPECT_EQ(node->out[i].port.status, rx) << "port " << i << " untouched";
      }
    }
  }
  // One callback per ArtAddress, the unknown command included.
  EXPECT_EQ(programCalls, 5) << "called whether or not anything changed";
}

TEST_F(Program, ServerAndRawNodesIgnoreAddress) {
  for (artnet_node_type type : {ARTNET_TYPE_SERVER, ARTNET_TYPE_RAW}) {
    SCOPED_TRACE(type);
    Start(type);
    ASSERT_EQ(artnet_set_short_name(node, "mine"), ARTNET_OK);
    const uint8_t out[4] = {0x85, 0x85, 0x85, 0x85};
    // Every part of this packet would change something on a node that accepted it.
    Apply(kKeep, out, 0x83, 0x10, Bytes{'t', 'h', 'e', 'i', 'r', 's'});
    EXPECT_STREQ(node->short_name, "mine");
    EXPECT_EQ(node->subnet, 0);
    EXPECT_EQ(artnet_get_universe_addr(node, 0, ARTNET_DIR_OUTPUT), 0x01);
    EXPECT_EQ(node->out[0].merge_mode, ARTNET_MERGE_HTP);
    EXPECT_EQ(programCalls, 0);
    EXPECT_TRUE(peer->DrainOpcode(0x2100).empty());
    // Called here so the next type can start a fresh node.
    TearDown();
  }
}

TEST_F(Program, AddressHookThatConsumesStopsProgramming) {
  Start(ARTNET_TYPE_NODE);
  artnet_set_handler(
      node, ARTNET_ON_ADDRESS, [](artnet_node, artnet_packet_s *, void *) { return 1; }, nullptr);
  Apply(kKeep, kKeep, 0x83);
  EXPECT_EQ(node->subnet, 0);
  EXPECT_TRUE(peer->DrainOpcode(0x2100).empty());
}

// --- ArtInput ---

TEST_F(Program, InputDisablesAndEnablesOnlyTheCountedPorts) {
  Start(ARTNET_TYPE_NODE);
  // Ports 1 and 2 start disabled, so setting 0x00 can be seen to enable one.
  node->in[1].port.status = PORT_STATUS_DISABLED_MASK;
  node->in[2].port.status = PORT_STATUS_DISABLED_MASK;
  node->in[3].port.status = 0;
  const uint8_t settings[4] = {0x01, 0x00, 0x00, 0x01};
  // Only the first two settings apply: port 0 becomes disabled and port 1 enabled. Ports 2 and 3
  // keep their state.
  Deliver(Input(2, settings));
  EXPECT_EQ(node->in[0].port.status, PORT_STATUS_DISABLED_MASK);
  EXPECT_EQ(node->in[1].port.status, 0);
  EXPECT_EQ(node->in[2].port.status, PORT_STATUS_DISABLED_MASK) << "beyond NumPortsLo: untouched";
  EXPECT_EQ(node->in[3].port.status, 0);
  auto replies = peer->DrainOpcode(0x2100);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].bytes[178], PORT_STATUS_DISABLED_MASK); // GoodInput[0]
}

TEST_F(Program, InputCountAboveFourIsLimited) {
  Start(ARTNET_TYPE_MEDIA_SERVER);
  const uint8_t settings[4] = {0x01, 0x01, 0x01, 0x01};
  // A count of 200 is limited to the four ports, so all four get disabled.
  Deliver(Input(200, settings));
  for (int i = 0; i < 4; i++) EXPECT_EQ(node->in[i].port.status, PORT_STATUS_DISABLED_MASK);
}

TEST_F(Program, InputIgnoredByOtherTypes) {
  for (artnet_node_type type : {ARTNET_TYPE_SERVER, ARTNET_TYPE_RAW}) {
    Start(type);
    const uint8_t settings[4] = {0x01, 0x01, 0x01, 0x01};
    Deliver(Input(4, settings));
    EXPECT_EQ(node->in[0].port.status, 0);
    EXPECT_TRUE(peer->DrainOpcode(0x2100).empty());
    TearDown();
  }
}

// --- RDM ---

class RdmTest : public RxTest {
protected:
  void Start(artnet_node_type type, int devices) {
    StartNode(type, {0x01, 0x02});
    for (int i = 0; i < devices; i++) {
      // The devices get UIDs 7F F0 00 00 00 01, 02, and so on, all in output port 0's table.
      const uint8_t uid[6] = {0x7F, 0xF0, 0, 0, 0, uint8_t(i + 1)};
      ASSERT_EQ(add_tod_uid(&node->out[0].port.tod, uid), ARTNET_OK);
    }
    peer->Drain(50);
  }
  // 0x8100 is ArtTodData.
  std::vector<Datagram> TodData() { return peer->DrainOpcode(0x8100); }
};

TEST_F(RdmTest, TodRequestLooksAtThirtyTwoAddressesOnly) {
  Start(ARTNET_TYPE_NODE, 2);
  // 0x55 matches no port; only universes 1 and 2 exist.
  Bytes beyond(40, 0x55);
  beyond[32] = 0x01; // the 33rd address: not looked at
  Deliver(TodRequest(0x00, 40, beyond, 64));
  EXPECT_TRUE(TodData().empty());

  Bytes last(40, 0x55);
  last[31] = 0x01;
  Deliver(TodRequest(0x00, 40, last, 64));
  auto sent = TodData();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes[23], 0x01); // Address
  // Byte 23 is the answered address and byte 25 is the low byte of the UID total, which is the two
  // devices added.
  EXPECT_EQ(sent[0].bytes[25], 2);    // UidTotalLo
}

TEST_F(RdmTest, TodRequestAnswersEachListedAddressInOrder) {
  Start(ARTNET_TYPE_NODE, 1);
  // 0x07 matches no port; 0x01 listed twice is answered twice.
  Deliver(TodRequest(0x00, 3, Bytes{0x01, 0x07, 0x01}));
  EXPECT_EQ(TodData().size(), 2u) << "a port listed twice is sent twice";
}

TEST_F(RdmTest, TodRequestIgnoredForOtherCommandsAndTypes) {
  Start(ARTNET_TYPE_NODE, 1);
  // Only command 0x00 is answered; a server does not answer TodRequest at all.
  Deliver(TodRequest(0x01, 1, Bytes{0x01}));
  EXPECT_TRUE(TodData().empty());
  TearDown();
  Start(ARTNET_TYPE_SERVER, 1);
  Deliver(TodRequest(0x00, 1, Bytes{0x01}));
  EXPECT_TRUE(TodData().empty());
}

struct Initiated {
  std::vector<int> ports;
};

TEST_F(RdmTest, TodControlFlushEmptiesTheTableAndStartsDiscovery) {
  Start(ARTNET_TYPE_SERVER, 2);
  Initiated init;
  artnet_set_rdm_initiate_handler(
      node,
      [](artnet_node, int port, void *user) {
        static_cast<Initiated *>(user)->ports.push_back(port);
        return 0;
      },
      &init);

  // Command 0x00 sends the table without discovery. Byte 27 holds the UID count in this block.
  Deliver(TodControl(0x00, 0x01));
  auto sent = TodData();
  ASSERT_EQ(sent.size(), 1u) << "any command sends the table";
  EXPECT_EQ(sent[0].bytes[27], 2);
  EXPECT_TRUE(init.ports.empty());

  // Flush empties port 0's table, calls the initiate handler with the port index, and sends no
  // ArtTodData for the empty table.
  Deliver(TodControl(0x01, 0x01));
  EXPECT_EQ(node->out[0].port.tod.length, 0);
  EXPECT_EQ(init.ports, std::vector<int>{0});
  EXPECT_TRUE(TodData().empty()) << "an empty table sends nothing";

  // Address 0x02 belongs to port 1; 0x09 matches no port, so the handler is not called.
  Deliver(TodControl(0x01, 0x02));
  EXPECT_EQ(init.ports, (std::vector<int>{0, 1}));
  Deliver(TodControl(0x01, 0x09));
  EXPECT_EQ(init.ports.size(), 2u) << "no port on that universe";
}

struct RdmSeen {
  int calls = 0;
  // -1 marks values the handler never set.
  int address = -1;
  int length = -1;
  Bytes data;
};

TEST_F(RdmTest, RdmHandlerGetsAddressAndTheFullDataField) {
  Start(ARTNET_TYPE_SERVER, 0);
  RdmSeen seen;
  artnet_set_rdm_handler(
      node,
      [](artnet_node, int address, uint8_t *rdm, int length, void *user) {
        auto *s = static_cast<RdmSeen *>(user);
        s->calls++;
        s->address = address;
        s->length = length;
        s->data.assign(rdm, rdm + length);
        return 0;
      },
      &seen);
  Deliver(Rdm(0x21, Bytes{0xCC, 0x01, 0x18}));
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.address, 0x21);
  // The handler always gets the full 512-byte field, not just the three bytes sent.
  ASSERT_EQ(seen.length, 512);
  Bytes want(512, 0);
  want[0] = 0xCC, want[1] = 0x01, want[2] = 0x18;
  EXPECT_EQ(seen.data, want) << "past the datagram: zeros";

  artnet_set_handler(
      node, ARTNET_ON_RDM, [](artnet_node, artnet_packet_s *, void *) { return 1; }, nullptr);
  Deliver(Rdm(0x21, Bytes{1}));
  EXPECT_EQ(seen.calls, 1);
}

} // namespace
} // namespace rxtest
