// Receive dispatch, poll answering and DMX merging, through real datagrams.
#include "rx_fixture.h"

#include <cstring>

namespace rxtest {
namespace {

using Dispatch = RxTest;

// Each case is dropped before dispatch, so report_code keeps its start value ARTNET_RC_POWER_OK
// after every one.
TEST_F(Dispatch, DropsShortAndForeignDatagramsWithoutEffect) {
  StartNode(ARTNET_TYPE_SERVER);
  // Header(op, n) builds an n-byte datagram; 0x1234 is an opcode the dispatcher does not know, as
  // the next test shows.
  Bytes tenBytes = Header(0x1234, 10); // would be a parse failure if it were read
  Bytes noZero = Header(0x1234, 20);
  // Byte 7 is overwritten, so the ID no longer ends in a zero byte.
  noZero[7] = 'X';
  Bytes lowerCase = Header(0x1234, 20);
  // Only the case of the first letter differs, so the ID comparison is case-sensitive.
  lowerCase[0] = 'a';
  const Bytes cases[] = {tenBytes, noZero, lowerCase, Bytes{}, Bytes{0x41}};
  for (const Bytes &datagram : cases) {
    SCOPED_TRACE(datagram.size());
    DeliverDropped(datagram);
    EXPECT_EQ(node->report_code, ARTNET_RC_POWER_OK);
  }
}

// At 11 bytes, an unknown opcode is long enough to be read, unlike the 10-byte case above, so it
// sets the parse-fail code, and the next poll reply carries it.
TEST_F(Dispatch, UnknownOpcodeSetsParseFailShownInNextReply) {
  StartNode(ARTNET_TYPE_SERVER);
  Deliver(Header(0x1234, 11));
  EXPECT_EQ(node->report_code, ARTNET_RC_PARSE_FAIL);

  Deliver(Poll(0x00));
  auto replies = peer->DrainOpcode(0x2100);
  ASSERT_EQ(replies.size(), 1u);
  // Bytes 108 to 111 of the reply hold the report code as four characters; after the parse failure
  // they read "0004".
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&replies[0].bytes[108]), 4), "0004");
}

TEST_F(Dispatch, RecognisedKindsAreAcceptedSilently) {
  StartNode(ARTNET_TYPE_SERVER);
  // These are kinds the engine recognises but does not act on: none of them changes the report
  // code, and none draws a datagram to the peer.
  for (uint16_t op : {0x9000, 0x9200, 0x9300, 0xA010, 0xA020, 0xA040, 0xF000, 0xF100, 0xF800, 0xF900, 0x8100}) {
    SCOPED_TRACE(op);
    Deliver(Header(op, 40));
    EXPECT_EQ(node->report_code, ARTNET_RC_POWER_OK);
  }
  EXPECT_TRUE(peer->Drain(100).empty()) << "nothing is answered";
}

TEST_F(Dispatch, ReceiveHookThatConsumesStopsProcessing) {
  StartNode(ARTNET_TYPE_SERVER);
  // Once the receive hook consumes datagrams, neither the DMX frame nor the unknown opcode is
  // processed: no stored output, no DMX handler call and no parse failure.
  consumeReceive = 1;
  Deliver(Dmx(0x01, Bytes(8, 0x55)));
  Deliver(Header(0x1234, 12));
  int length = -1;
  Output(0, &length);
  // A length of 0 shows the port never stored a frame.
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(dmxCalls.empty());
  EXPECT_EQ(node->report_code, ARTNET_RC_POWER_OK);
}

TEST_F(Dispatch, ShortDatagramReadsZerosNeverStaleBytes) {
  StartNode(ARTNET_TYPE_SERVER);
  // A full frame of 0xAA goes first, so any byte that is not overwritten would still show as 0xAA.
  Deliver(Dmx(0x01, Bytes(512, 0xAA)));
  // Claims 512 channels but carries two.
  Deliver(Dmx(0x01, Bytes{1, 2}, 512));
  int length = 0;
  Bytes out = Output(0, &length);
  EXPECT_EQ(length, 512);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  // Channels 3 to 512 read zero, not the earlier 0xAA: the missing tail counts as zeros, and the
  // stored length follows the length field.
  EXPECT_EQ(Bytes(out.begin() + 2, out.end()), Bytes(510, 0));
}

// Filled in by the reply hook: how many times it ran and the node list length it saw on its last
// run.
struct ReplySeen {
  int listLength = -1;
  int calls = 0;
};

TEST_F(Dispatch, PollReplyIsListedBeforeTheReplyHookRuns) {
  StartNode(ARTNET_TYPE_SERVER);
  ReplySeen seen;
  artnet_set_handler(
      node, ARTNET_ON_REPLY,
      [](artnet_node n, artnet_packet_s *, void *user) {
        auto *s = static_cast<ReplySeen *>(user);
        s->calls++;
        s->listLength = artnet_nl_get_length(artnet_get_nl(n));
        // The hook's return value neither removes the entry nor stops the second reply from being
        // handled.
        return 1; // ignored
      },
      &seen);
  Bytes reply = Header(0x2100, 239);
  reply[10] = 10, reply[11] = 99, reply[12] = 0, reply[13] = 2;
  std::memcpy(&reply[26], "peer", 4);
  Deliver(reply);
  // The same reply twice: the hook runs both times, already sees the entry on the first run, and
  // the list keeps one entry for one address.
  Deliver(reply);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.listLength, 1);
  artnet_node_entry e = artnet_nl_first(artnet_get_nl(node));
  ASSERT_NE(e, nullptr);
  // Comparing 5 bytes also checks that the stored name ends in a zero byte after "peer".
  EXPECT_EQ(std::memcmp(e->short_name, "peer", 5), 0);
}

// --- ArtPoll ---

TEST_F(Dispatch, PollWithReplyBitTargetsThePollerUntilAPollWithout) {
  StartNode(ARTNET_TYPE_SERVER);
  const uint32_t peerIp = beamtest::Ip(beamtest::Ns().peerAddr);
  const uint32_t bcast = beamtest::Ip(beamtest::Ns().bcast);

  // With TTM_REPLY_MASK set, the answer goes to the poller's own address instead of the broadcast
  // address.
  Deliver(Poll(TTM_REPLY_MASK));
  auto answer = peer->DrainOpcode(0x2100);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].to, peerIp);
  EXPECT_EQ(node->reply_count, 0) << "answers are not unsolicited";

  // After a targeted poll, an unsolicited reply goes to the same poller.
  ASSERT_EQ(artnet_send_poll_reply(node), ARTNET_OK);
  auto later = peer->DrainOpcode(0x2100);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].to, peerIp) << "unsolicited replies follow the last poller";

  // A poll without the reply bit switches both answers and later unsolicited replies back to
  // broadcast.
  Deliver(Poll(0x02)); // behaviour bit alone: broadcast
  answer = peer->DrainOpcode(0x2100);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].to, bcast);
  ASSERT_EQ(artnet_send_poll_reply(node), ARTNET_OK);
  later = peer->DrainOpcode(0x2100);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].to, bcast);
}

TEST_F(Dispatch, RawNodeNeverAnswersPolls) {
  StartNode(ARTNET_TYPE_RAW);
  Deliver(Poll(0x00));
  // A raw node sends no reply to either a plain poll or one asking for a targeted reply.
  Deliver(Poll(TTM_REPLY_MASK));
  EXPECT_TRUE(peer->DrainOpcode(0x2100).empty());
}

TEST_F(Dispatch, PollHookThatConsumesSuppressesTheAnswer) {
  StartNode(ARTNET_TYPE_SERVER);
  int polls = 0;
  artnet_set_handler(
      node, ARTNET_ON_POLL,
      [](artnet_node, artnet_packet_s *p, void *user) {
        ++*static_cast<int *>(user);
        return p->data[12] == 0 ? 1 : 0; // consume only TalkToMe 0
      },
      &polls);
  // The consumed poll draws no reply; the 0x02 poll is not consumed and gets one; the hook runs
  // for both.
  Deliver(Poll(0x00));
  EXPECT_TRUE(peer->DrainOpcode(0x2100).empty());
  Deliver(Poll(0x02));
  EXPECT_EQ(peer->DrainOpcode(0x2100).size(), 1u);
  EXPECT_EQ(polls, 2);
}

// --- ArtDmx acceptance ---

struct DmxCase {
  // name labels the instance; accepted and storedLength give the expected outcome and the output
  // length after an accepted frame.
  const char *name;
  uint16_t universe;
  size_t channels;
  int lengthField;
  bool accepted;
  int storedLength;
};

class DmxAcceptance : public RxTest, public ::testing::WithParamInterface<DmxCase> {};

TEST_P(DmxAcceptance, StoresWhatTheLengthAndUniverseAllow) {
  const DmxCase &c = GetParam();
  // Output ports 0 and 2 take universe 0x01; the -1 keeps port 1 off it, as the expected handler
  // calls {0, 2} show.
  StartNode(ARTNET_TYPE_SERVER, {0x01, -1, 0x01});
  Deliver(Dmx(0x01, Bytes(512, 0x11))); // earlier frame, so untouched bytes show
  dmxCalls.clear();
  // The status is cleared so that any activity bit seen afterwards comes only from the frame under
  // test.
  node->out[0].port.status = 0;

  Bytes channels(c.channels);
  // Bytes run from 0x80 to 0xE3 and repeat every 100 channels, so a shifted or cut copy would
  // show.
  for (size_t i = 0; i < channels.size(); i++) channels[i] = uint8_t(0x80 + i % 100);
  Deliver(Dmx(c.universe, channels, c.lengthField));

  int length = -1;
  Bytes out = Output(0, &length);
  // A refused frame leaves everything as it was: no handler call, no activity bit, and the old
  // 0x11 frame still stored.
  if (!c.accepted) {
    EXPECT_TRUE(dmxCalls.empty());
    EXPECT_EQ(node->out[0].port.status & PORT_STATUS_ACT_MASK, 0);
    EXPECT_EQ(out, Bytes(512, 0x11));
    return;
  }
  EXPECT_EQ(dmxCalls, (std::vector<int>{0, 2})) << "every enabled port on the universe, in order";
  EXPECT_NE(node->out[0].port.status & PORT_STATUS_ACT_MASK, 0);
  // Length600 carries 600 channels but stores 512; Length0 is accepted yet stores nothing, so all
  // 512 bytes of the old frame remain.
  EXPECT_EQ(length, c.storedLength);
  for (int i = 0; i < 512; i++) {
    const uint8_t want = i < c.storedLength ? channels[size_t(i)] : 0x11;
    ASSERT_EQ(out[size_t(i)], want) << "channel " << i + 1;
  }
  // Port 2 listens on the same universe and holds the same bytes as port 0.
  EXPECT_EQ(Output(2), out);
}

// Net1 differs from the ports' universe only in its high byte, OtherUniverse only in its low byte;
// both are refused.
INSTANTIATE_TEST_SUITE_P(Cases, DmxAcceptance,
                         ::testing::Values(DmxCase{"Length0", 0x01, 0, -1, true, 0},
                                           DmxCase{"Length3", 0x01, 3, -1, true, 3},
                                           DmxCase{"Length600", 0x01, 600, -1, true, 512},
                                           DmxCase{"Net1", 0x0101, 8, -1, false, 0},
                                           DmxCase{"OtherUniverse", 0x02, 8, -1, false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The whole 15-bit Port-Address decides: Net byte 15, SubUni byte 14.
TEST_F(Dispatch, DmxMatchesOnNetSubNetAndUniverse) {
  const struct {
    uint8_t nodeNet;
    uint16_t universe; // bytes 14 (low) and 15 (high) as sent
    bool accepted;
  } cases[] = {
      {1, 0x012C, true},   // 1:2:12
      {1, 0x002C, false},  // Net alone differs
      {1, 0x022C, false},  //
      {1, 0x013C, false},  // Sub-Net differs
      {1, 0x012D, false},  // Universe differs
      {1, 0x812C, false},  // bit 7 of the Net byte: no Port-Address at all
      {0, 0x002C, true},   // Net 0 behaves as before
      {0, 0x802C, false},  //
      {0, 0x012C, false},  //
      {127, 0x7F2C, true}, // highest Net
      {127, 0xFF2C, false},
  };
  // One output port on universe 12; the Sub-Net of 2 makes the low byte 0x2C, and each case's Net
  // supplies the high byte.
  StartNode(ARTNET_TYPE_NODE, {0x0C});
  ASSERT_EQ(artnet_set_subnet_addr(node, 2), ARTNET_OK);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.universe);
    // The Net is set anew for each case, and dmxCalls is cleared so each case's result stands
    // alone.
    ASSERT_EQ(artnet_set_net_addr(node, c.nodeNet), ARTNET_OK);
    dmxCalls.clear();
    Deliver(Dmx(c.universe, Bytes(4, uint8_t(c.universe))));
    EXPECT_EQ(dmxCalls, c.accepted ? std::vector<int>{0} : std::vector<int>{}) << "node Net " << int(c.nodeNet);
  }
}

// Disabling output port 0 keeps a frame on its universe from reaching the DMX handler.
TEST_F(Dispatch, DisabledPortTakesNoDmx) {
  StartNode(ARTNET_TYPE_SERVER, {0x01});
  ASSERT_EQ(artnet_disable_port(node, 0, ARTNET_DIR_OUTPUT), ARTNET_OK);
  Deliver(Dmx(0x01, Bytes(4, 9)));
  EXPECT_TRUE(dmxCalls.empty());
}

// --- Merging two sources ---

class Merge : public RxTest {
protected:
  // Each merge test uses one output port on universe 0x01, which starts in HTP mode, as the first
  // test relies on.
  void SetUp() override { StartNode(ARTNET_TYPE_NODE, {0x01}); }
  // Frames differ only in their sender; kPeer, kLocal and kLoop are three distinct source
  // addresses.
  void Frame(Source s, Bytes channels) { Deliver(Dmx(0x01, channels), s); }
  Bytes First(size_t n) {
    Bytes out = Output(0);
    return Bytes(out.begin(), out.begin() + long(n));
  }
  void UseLtp() {
    const uint8_t keep[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    // The reply to this address packet is drained so later drains see only what each test causes;
    // the assert confirms that port 0 switched to LTP.
    Deliver(Address({}, {}, keep, keep, 0x7F, 0x10)); // AcMergeLtp0
    peer->Drain(50);
    ASSERT_EQ(node->out[0].merge_mode, ARTNET_MERGE_LTP);
  }
};

TEST_F(Merge, HtpMergesThenDropsASilentSourceOnlyOnTheNextFrame) {
  Frame(kPeer, {10, 200, 0});
  EXPECT_EQ(First(3), (Bytes{10, 200, 0}));
  // HTP keeps the higher value per channel: max(10,50)=50, max(200,100)=200, max(0,7)=7. The first
  // sender holds slot A, the second slot B.
  Frame(kLocal, {50, 100, 7});
  EXPECT_EQ(First(3), (Bytes{50, 200, 7}));
  EXPECT_EQ(node->out[0].ipA, AddrOf(kPeer));
  EXPECT_EQ(node->out[0].ipB, AddrOf(kLocal));

  // 11 s is past the silence limit; the next test shows that exactly 10 s is still kept.
  clock.Advance(11); // the second source falls silent
  // This frame from A finds B stale and clears B's slot, yet still merges with B's last stored
  // frame: {max(20,50), max(20,100), max(20,7)} = {50,100,20}.
  Frame(kPeer, {20, 20, 20});
  EXPECT_EQ(First(3), (Bytes{50, 100, 20})) << "still merged with the silent source's old frame";
  EXPECT_EQ(node->out[0].ipB, 0u);
  // With B's slot free, A's frame is copied as it is.
  Frame(kPeer, {30, 30, 30});
  EXPECT_EQ(First(3), (Bytes{30, 30, 30})) << "copied unmerged";
}

// A source silent for exactly 10 s is not stale; only longer silence frees its slot.
TEST_F(Merge, SourceExactlyTenSecondsOldIsKept) {
  Frame(kPeer, {1});
  Frame(kLocal, {2});
  clock.Advance(10);
  Frame(kPeer, {3});
  EXPECT_EQ(node->out[0].ipB, AddrOf(kLocal));
}

// In LTP mode each frame replaces the output whatever its source, and an 11 s silence changes
// nothing visible.
TEST_F(Merge, LtpAlwaysShowsTheLatestFrame) {
  UseLtp();
  Frame(kPeer, {10, 200});
  EXPECT_EQ(First(2), (Bytes{10, 200}));
  Frame(kLocal, {50, 100});
  EXPECT_EQ(First(2), (Bytes{50, 100}));
  Frame(kPeer, {1, 2});
  EXPECT_EQ(First(2), (Bytes{1, 2}));
  clock.Advance(11);
  Frame(kPeer, {3, 4});
  EXPECT_EQ(First(2), (Bytes{3, 4}));
  Frame(kPeer, {5, 6});
  EXPECT_EQ(First(2), (Bytes{5, 6}));
}

// A third sender while both slots are held neither takes a slot nor changes the output
// {max(10,20), max(10,5)} = {20,10}, but the handler still runs for port 0.
TEST_F(Merge, ThirdSourceChangesNothingButStillCallsTheHandler) {
  Frame(kPeer, {10, 10});
  Frame(kLocal, {20, 5});
  dmxCalls.clear();
  Frame(kLoop, {99, 99});
  EXPECT_EQ(First(2), (Bytes{20, 10}));
  EXPECT_EQ(node->out[0].ipA, AddrOf(kPeer));
  EXPECT_EQ(node->out[0].ipB, AddrOf(kLocal));
  EXPECT_EQ(dmxCalls, std::vector<int>{0});
}

// X holds A, Y holds B; X falls silent. A newcomer Z waits until Y has been
// silent too: its first frame then only frees B, its next one takes A.
TEST_F(Merge, NewcomerWaitsForBothSlotsToFree) {
  const Source x = kPeer, y = kLocal, z = kLoop;
  Frame(x, {10});
  Frame(y, {20});
  clock.Advance(5);
  // Y stays fresh while X's last frame is now 5 s old.
  Frame(y, {21});
  clock.Advance(6); // X silent for 11 s
  // Y's frame, 11 s after X's last one, frees slot A; Y, alone in B, keeps the output.
  Frame(y, {22});
  EXPECT_EQ(node->out[0].ipA, 0u) << "X's slot freed by Y's frame";
  // A source still holds B, so Z is ignored even though slot A is free.
  Frame(z, {90});
  EXPECT_EQ(First(1), Bytes{22}) << "single source in B: Z ignored";
  Frame(y, {23});
  EXPECT_EQ(First(1), Bytes{23});

  clock.Advance(11); // Y silent too
  // Y's last frame is now 11 s old: this frame from Z frees B but is not shown.
  Frame(z, {91});
  EXPECT_EQ(node->out[0].ipB, 0u);
  EXPECT_EQ(node->out[0].ipA, 0u);
  EXPECT_EQ(First(1), Bytes{23}) << "the frame that frees B is still ignored";
  // With both slots free, Z takes A and its frame is shown.
  Frame(z, {92});
  EXPECT_EQ(node->out[0].ipA, AddrOf(z));
  EXPECT_EQ(First(1), Bytes{92});
}

TEST_F(Merge, ShorterFrameKeepsLaterChannelsOfEachSource) {
  Frame(kPeer, {1, 1, 1, 1});
  Frame(kLocal, {0, 0, 0, 9});
  // Slot B keeps its own copy of the full frame, so channel 4 from its earlier frame stays; the
  // merge runs over this frame's length only.
  Frame(kLocal, {5}); // B's frame is now {5, 0, 0, 9}; merge covers channel 1 only
  int length = 0;
  Bytes out = Output(0, &length);
  EXPECT_EQ(length, 1);
  // Channel 1 becomes max(1,5)=5; channels 2 to 4 are not merged again and keep the earlier HTP
  // result {max(1,0), max(1,0), max(1,9)} = {1,1,9}.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{5, 1, 1, 9}));
}

// Staleness is checked only when a DMX frame arrives: 60 s of silence plus other traffic frees
// neither slot.
TEST_F(Merge, NoTrafficNoChange) {
  Frame(kPeer, {10});
  Frame(kLocal, {20});
  clock.Advance(60);
  Deliver(Header(0xF800, 20)); // other traffic leaves the merge alone
  EXPECT_EQ(node->out[0].ipA, AddrOf(kPeer));
  EXPECT_EQ(node->out[0].ipB, AddrOf(kLocal));
}

// ArtSync reaches the sync handler with its source; one too short or of an
// older protocol is dropped, counted nowhere.
TEST_F(Dispatch, SyncReachesItsHandlerWithItsSourceAndBadOnesNothing) {
  StartNode(ARTNET_TYPE_NODE);
  std::vector<uint32_t> syncs;
  ASSERT_EQ(artnet_set_sync_handler(
                node,
                [](artnet_node, uint32_t from, void *user) {
                  static_cast<std::vector<uint32_t> *>(user)->push_back(from);
                  return 0;
                },
                &syncs),
            ARTNET_OK);
  // 13 bytes is one short of the 14 a sync needs; the 14-byte one with byte 11 set to 13 stands
  // for the older protocol.
  Bytes shortSync = Header(0x5200, 13);
  Bytes oldSync = Header(0x5200, 14);
  oldSync[11] = 13;
  for (const Bytes &bad : {shortSync, oldSync}) {
    SCOPED_TRACE(bad.size());
    Deliver(bad);
  }
  EXPECT_TRUE(syncs.empty());
  EXPECT_EQ(node->report_code, ARTNET_RC_POWER_OK);

  Deliver(Header(0x5200, 14));
  // A second sync from another source: the handler receives each sender's address, in arrival
  // order.
  Deliver(Header(0x5200, 14), kLocal);
  EXPECT_EQ(syncs, (std::vector<uint32_t>{AddrOf(kPeer), AddrOf(kLocal)}));
  EXPECT_EQ(node->report_code, ARTNET_RC_POWER_OK);
  // Syncs reach only the sync handler: no DMX handler call and no reply.
  EXPECT_TRUE(dmxCalls.empty());
  EXPECT_TRUE(peer->Drain(100).empty()) << "nothing is answered";
}

TEST_F(Dispatch, ReadOnStoppedOrNullNode) {
  StartNode(ARTNET_TYPE_SERVER);
  // A null node gives ARTNET_ERR_ARG and logs a message naming the function and the argument.
  EXPECT_EQ(artnet_read(nullptr, 0), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_read : argument 1 (artnet_node) was null");
  ASSERT_EQ(artnet_stop(node), ARTNET_OK);
  // A stopped node refuses to read with ARTNET_ERR_ACTION.
  EXPECT_EQ(artnet_read(node, 0), ARTNET_ERR_ACTION);
}

} // namespace
} // namespace rxtest
