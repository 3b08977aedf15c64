// The discovered-node list, its lookups and iteration, and RDM device tables.
#include "artnet/packets.h"
#include "artnet/private.h"
#include "support/engine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using beamtest::ErrorCapture;

// An ArtPollReply as a peer would send it, from the given source address.
artnet_packet_s Reply(const char *from, const char *ip_field, const char *long_name, std::vector<uint8_t> sw_out = {},
                      int num_ports = 4) {
  // Builds a zeroed reply with fixed field values for the tests to check. Version 0x12 0x34 reads
  // back as 0x1234, OEM 0x04 0x31 reads back as 0x0431, and SubSwitch's second byte is 5. Port
  // types are left at 0.
  artnet_packet_s p;
  std::memset(&p, 0, sizeof p);
  pack_header(p.data, ARTNET_REPLY);
  // from and the IP field are separate so that tests can make the datagram source differ from what
  // the reply claims. Both are stored in network byte order, as inet_addr returns them.
  p.from = inet_addr(from);
  uint32_t ip = inet_addr(ip_field);
  std::memcpy(p.data + REPLY_IP, &ip, 4);
  p.data[REPLY_VERSION] = 0x12;
  p.data[REPLY_VERSION + 1] = 0x34;
  p.data[REPLY_SUBSWITCH + 1] = 0x05;
  p.data[REPLY_OEM] = 0x04;
  p.data[REPLY_OEM + 1] = 0x31;
  // At most 64 bytes are copied, so a 64-character name leaves the field with no terminator.
  std::memcpy(p.data + REPLY_LONG_NAME, long_name, std::min<size_t>(std::strlen(long_name), 64));
  p.data[REPLY_NUM_PORTS + 1] = uint8_t(num_ports);
  for (size_t i = 0; i < sw_out.size(); ++i) p.data[REPLY_SW_OUT + i] = sw_out[i];
  p.data[REPLY_STYLE] = 0x01;
  p.data[REPLY_MAC + 5] = 0x66;
  // 239 is the length the page tests treat as a complete reply. Shorter lengths there decide
  // whether BindIndex is read.
  p.length = 239;
  return p;
}

// The reply of a node whose ports are outputs, on the sub-net given
// (SubSwitch): Reply() alone leaves the Port Types empty.
void AsOutputNode(artnet_packet_s &r, uint8_t subSwitch) {
  // Overwrites SubSwitch's second byte and marks all ARTNET_MAX_PORTS port types as output, so
  // SwOut bytes count as output universes.
  r.data[REPLY_SUBSWITCH + 1] = subSwitch;
  for (int i = 0; i < ARTNET_MAX_PORTS; ++i) r.data[REPLY_PORT_TYPES + i] = ARTNET_PORT_ENABLE_OUTPUT;
}

struct ListNode {
  // The node is zero-filled with calloc, and only its node_list is set up. The broadcast address
  // is given to new_node_list, which later uses it to reject replies from that broadcast.
  artnet_node_s *n = static_cast<artnet_node_s *>(std::calloc(1, sizeof(artnet_node_s)));
  explicit ListNode(const char *bcast = "10.99.0.255") { n->node_list = new_node_list(inet_addr(bcast)); }
  // Releases the list and then the node. Nothing else the node holds, such as a port's TOD, is
  // freed here.
  ~ListNode() {
    release_node_list(n->node_list);
    std::free(n);
  }
  artnet_node_list_s *list() { return n->node_list; }
};

std::string LongName(artnet_node_entry e) {
  // strnlen caps the read at 64, so an unterminated full-width name is read whole.
  return std::string(reinterpret_cast<char *>(e->long_name), strnlen(reinterpret_cast<char *>(e->long_name), 64));
}

TEST(NodeList, UpdatesBySourceAddressAndAppendsInArrivalOrder) {
  // Entries are keyed by datagram source. The third reply comes from the first source, so it
  // overwrites that entry in place, and the list keeps two entries in arrival order.
  ListNode t;
  auto first = Reply("10.99.0.2", "10.99.0.2", "first");
  auto second = Reply("10.99.0.5", "10.99.0.5", "second");
  auto refresh = Reply("10.99.0.2", "10.99.0.2", "first again", {0x11});
  ASSERT_EQ(artnet_nl_update(t.list(), &first), 0);
  ASSERT_EQ(artnet_nl_update(t.list(), &second), 0);
  ASSERT_EQ(artnet_nl_update(t.list(), &refresh), 0);
  EXPECT_EQ(artnet_nl_get_length(t.list()), 2);

  artnet_node_entry e = artnet_nl_first(t.list());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(LongName(e), "first again");
  EXPECT_EQ(e->sw_out[0], 0x11);
  EXPECT_EQ(e->version, 0x1234);
  EXPECT_EQ(e->subswitch, 0x0005);
  EXPECT_EQ(e->oem, 0x0431);
  EXPECT_EQ(e->num_ports, 4);
  EXPECT_EQ(e->style, 0x01);
  EXPECT_EQ(e->mac[5], 0x66);
  // The list has a single cursor, so artnet_nl_next keeps returning nullptr after the end until
  // artnet_nl_first restarts the walk.
  e = artnet_nl_next(t.list());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(LongName(e), "second");
  EXPECT_EQ(artnet_nl_next(t.list()), nullptr);
  EXPECT_EQ(artnet_nl_next(t.list()), nullptr);
  // A new walk starts over; the cursor is shared.
  EXPECT_EQ(LongName(artnet_nl_first(t.list())), "first again");
}

TEST(NodeList, NullAndEmptyListsIterateToNothing) {
  // An empty list and a null list both iterate to nothing and have length 0.
  // artnet_get_nl(nullptr) also returns nullptr.
  ListNode t;
  EXPECT_EQ(artnet_nl_first(t.list()), nullptr);
  EXPECT_EQ(artnet_nl_next(t.list()), nullptr);
  EXPECT_EQ(artnet_nl_first(nullptr), nullptr);
  EXPECT_EQ(artnet_nl_next(nullptr), nullptr);
  EXPECT_EQ(artnet_nl_get_length(nullptr), 0);
  EXPECT_EQ(artnet_get_nl(nullptr), nullptr);
}

TEST(NodeList, ForgedSourcesCannotGrowTheListWithoutBound) {
  ListNode t;
  // Each reply comes from a different source, 10.0.0.i, in network order via htonl, until the list
  // holds ARTNET_MAX_NODE_ENTRIES entries.
  for (uint32_t i = 0; i < ARTNET_MAX_NODE_ENTRIES; ++i) {
    auto r = Reply("10.99.0.2", "10.99.0.2", "node");
    r.from = htonl(0x0A000000 + i);
    ASSERT_EQ(artnet_nl_update(t.list(), &r), 0);
  }
  auto extra = Reply("10.99.0.2", "10.99.0.2", "one too many");
  extra.from = htonl(0x0B000000);
  // A new source beyond the cap is refused with ARTNET_ERR_MEM and is not stored.
  EXPECT_EQ(artnet_nl_update(t.list(), &extra), ARTNET_ERR_MEM);
  EXPECT_EQ(artnet_nl_get_length(t.list()), ARTNET_MAX_NODE_ENTRIES);
  EXPECT_EQ(find_entry_from_ip(t.list(), extra.from), nullptr);
  // Known nodes are still refreshed.
  auto refresh = Reply("10.99.0.2", "10.99.0.2", "refreshed");
  // A known source is still updated at the cap, because a refresh adds no entry.
  refresh.from = htonl(0x0A000005);
  EXPECT_EQ(artnet_nl_update(t.list(), &refresh), 0);
  EXPECT_EQ(LongName(&find_entry_from_ip(t.list(), refresh.from)->pub), "refreshed");
}

TEST(NodeList, UnterminatedNamesAreKeptAsReceived) {
  // The short name (18 bytes), long name (64) and report (64) are all filled with no terminator,
  // and each is stored byte for byte.
  ListNode t;
  auto r = Reply("10.99.0.2", "10.99.0.2", std::string(64, 'x').c_str());
  std::memset(r.data + REPLY_SHORT_NAME, 'y', 18);
  std::memset(r.data + REPLY_NODE_REPORT, 'z', 64);
  ASSERT_EQ(artnet_nl_update(t.list(), &r), 0);
  artnet_node_entry e = artnet_nl_first(t.list());
  EXPECT_EQ(std::string(reinterpret_cast<char *>(e->short_name), 18), std::string(18, 'y'));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(e->long_name), 64), std::string(64, 'x'));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(e->node_report), 64), std::string(64, 'z'));
}

TEST(NodeList, PrivateLookupUsesReplyFieldSourceLookupUsesDatagramAddress) {
  ListNode t;
  // This peer reports 10.99.0.7 inside its reply but sends from 10.99.0.2.
  auto r = Reply("10.99.0.2", "10.99.0.7", "two-faced");
  ASSERT_EQ(artnet_nl_update(t.list(), &r), 0);
  artnet_private_entry_s *by_source = find_entry_from_ip(t.list(), inet_addr("10.99.0.2"));
  ASSERT_NE(by_source, nullptr);
  EXPECT_EQ(find_entry_from_ip(t.list(), inet_addr("10.99.0.7")), nullptr);

  artnet_node_entry_s probe{};
  uint32_t ip = inet_addr("10.99.0.7");
  std::memcpy(probe.ip, &ip, 4);
  EXPECT_EQ(find_private_entry(t.n, &probe), by_source);
  ip = inet_addr("10.99.0.2");
  std::memcpy(probe.ip, &ip, 4);
  EXPECT_EQ(find_private_entry(t.n, &probe), nullptr);
  EXPECT_EQ(find_private_entry(t.n, nullptr), nullptr);
}

TEST(NodeList, FindNodesFromUniverseCountsPortsStoresSources) {
  ListNode t;
  auto a = Reply("10.99.0.2", "10.99.0.2", "a", {0x01, 0x01, 0x02, 0x03});          // two ports on 0x01
  auto b = Reply("10.99.0.4", "10.99.0.4", "b", {0x00, 0x01});                      // one port
  auto c = Reply("10.99.0.6", "10.99.0.9", "c", {0x01}, 1);                         // stored by source
  // Only the first four SwOut bytes are ports, so d's fifth byte adds nothing. e reports one port,
  // so its second byte is ignored.
  auto d = Reply("10.99.0.8", "10.99.0.8", "d", {0x00, 0x00, 0x00, 0x00, 0x01}, 5); // 5th byte not a port
  auto e = Reply("10.99.0.10", "10.99.0.10", "e", {0x00, 0x01}, 1);                 // only 1 port counted
  for (auto *r : {&a, &b, &c, &d, &e}) {
    AsOutputNode(*r, 0x00);
    ASSERT_EQ(artnet_nl_update(t.list(), r), 0);
  }

  uint32_t room[8] = {};
  EXPECT_EQ(find_nodes_from_uni(t.list(), 0x01, room, 8), 4);
  EXPECT_EQ(room[0], inet_addr("10.99.0.2"));
  EXPECT_EQ(room[1], inet_addr("10.99.0.4"));
  EXPECT_EQ(room[2], inet_addr("10.99.0.6"));
  EXPECT_EQ(room[3], 0u);

  // With room for one address the count is still 4, and only the first source is stored. A null
  // buffer returns 0.
  uint32_t small[1] = {};
  EXPECT_EQ(find_nodes_from_uni(t.list(), 0x01, small, 1), 4);
  EXPECT_EQ(small[0], inet_addr("10.99.0.2"));
  EXPECT_EQ(find_nodes_from_uni(t.list(), 0x01, nullptr, 8), 0);
  EXPECT_EQ(find_nodes_from_uni(t.list(), 0x44, room, 8), 0);
}

TEST(NodeList, FindNodesFromUniverseComparesTheWholePortAddress) {
  ListNode t;
  // Same SwOut byte 0x2C on every node; only NetSwitch tells them apart.
  const struct {
    // The port address compared is Net << 8 | sub-net << 4 | universe. Here the sub-net comes from
    // SubSwitch (2), the universe from SwOut's low nibble (C) and the Net from NetSwitch. For
    // example, 0x12C matches the two nodes with NetSwitch 1.
    const char *from;
    uint8_t netSwitch;
  } nodes[] = {{"10.99.0.2", 0x00}, {"10.99.0.4", 0x01}, {"10.99.0.6", 0x02}, {"10.99.0.8", 0x01}};
  for (const auto &c : nodes) {
    auto r = Reply(c.from, c.from, "n", {0x2C}, 1);
    AsOutputNode(r, 0x02);
    r.data[REPLY_SUBSWITCH] = c.netSwitch;
    ASSERT_EQ(artnet_nl_update(t.list(), &r), 0);
  }
  const struct {
    uint16_t portAddress;
    int count;
    std::vector<const char *> stored;
  } cases[] = {{0x02C, 1, {"10.99.0.2"}},
               {0x12C, 2, {"10.99.0.4", "10.99.0.8"}},
               {0x22C, 1, {"10.99.0.6"}},
               {0x32C, 0, {}},
               {0x12D, 0, {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.portAddress);
    uint32_t room[4] = {};
    EXPECT_EQ(find_nodes_from_uni(t.list(), c.portAddress, room, 4), c.count);
    // Slots past the stored sources stay 0.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(room[i], i < c.stored.size() ? inet_addr(c.stored[i]) : 0u) << i;
  }
  // The discovered entry keeps the Net in the high byte of subswitch.
  artnet_node_entry e = artnet_nl_first(t.list());
  e = artnet_nl_next(t.list());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->subswitch, 0x0102);
}

// Which replies make a subscriber of universe 0x23 (Net 0, sub-net 2,
// universe 3): real output ports at unicast sources, read the way the menu
// reads them.
TEST(NodeList, SubscribersAreOutputPortsAtUnicastSources) {
  const struct Case {
    const char *name;
    const char *from;
    uint8_t subSwitch;
    uint8_t swOut;
    uint8_t portType;
    int numPorts;
    bool subscribes;
  } cases[] = {
      {"sub-net repeated in SwOut", "10.99.0.2", 0x02, 0x23, ARTNET_PORT_ENABLE_OUTPUT, 1, true},
      {"SwOut with the universe alone", "10.99.0.2", 0x02, 0x03, ARTNET_PORT_ENABLE_OUTPUT, 1, true},
      {"SwOut names the sub-net, SubSwitch another", "10.99.0.2", 0x00, 0x23, ARTNET_PORT_ENABLE_OUTPUT, 1, false},
      {"input port only", "10.99.0.2", 0x02, 0x23, ARTNET_PORT_ENABLE_INPUT, 1, false},
      {"slot given back (no Port Type)", "10.99.0.2", 0x02, 0x23, 0x00, 1, false},
      {"port beyond NumPorts", "10.99.0.2", 0x02, 0x23, ARTNET_PORT_ENABLE_OUTPUT, 0, false},
      {"from 0.0.0.0", "0.0.0.0", 0x02, 0x23, ARTNET_PORT_ENABLE_OUTPUT, 1, false},
      {"from the interface's broadcast", "10.99.0.255", 0x02, 0x23, ARTNET_PORT_ENABLE_OUTPUT, 1, false},
      {"from the limited broadcast", "255.255.255.255", 0x02, 0x23, ARTNET_PORT_ENABLE_OUTPUT, 1, false},
      {"from another computer's loopback", "127.0.0.2", 0x02, 0x23, ARTNET_PORT_ENABLE_OUTPUT, 1, false},
      {"from a multicast group", "239.1.2.3", 0x02, 0x23, ARTNET_PORT_ENABLE_OUTPUT, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ListNode t;
    auto r = Reply(c.from, "10.99.0.2", "n", {c.swOut}, c.numPorts);
    r.data[REPLY_SUBSWITCH + 1] = c.subSwitch;
    r.data[REPLY_PORT_TYPES] = c.portType;
    ASSERT_EQ(artnet_nl_update(t.list(), &r), 0);
    // A real subscriber after it: whatever the first entry is, it is reached.
    auto real = Reply("10.99.0.4", "10.99.0.4", "real", {0x03}, 1);
    // A real subscriber is added second, so the search must keep going past whatever the first
    // entry is.
    AsOutputNode(real, 0x02);
    ASSERT_EQ(artnet_nl_update(t.list(), &real), 0);

    uint32_t room[4] = {};
    EXPECT_EQ(find_nodes_from_uni(t.list(), 0x23, room, 4), c.subscribes ? 2 : 1);
    std::vector<uint32_t> expected;
    if (c.subscribes) expected.push_back(inet_addr(c.from));
    expected.push_back(inet_addr("10.99.0.4"));
    EXPECT_EQ(std::vector<uint32_t>(room, room + expected.size()), expected);
    // The slot after the expected addresses is still 0, so nothing else was stored.
    EXPECT_EQ(room[expected.size()], 0u);
  }
}

// On loopback as the interface, the programs of this computer answer from
// 127.0.0.1 and are subscribers like any other; loopback's broadcast is not.
TEST(NodeList, OnLoopbackTheComputersProgramsAreSubscribers) {
  ListNode t("127.255.255.255");
  for (const char *from : {"127.0.0.1", "127.255.255.255"}) {
    auto r = Reply(from, from, "local", {0x03}, 1);
    AsOutputNode(r, 0x02);
    ASSERT_EQ(artnet_nl_update(t.list(), &r), 0);
  }
  uint32_t room[4] = {};
  EXPECT_EQ(find_nodes_from_uni(t.list(), 0x23, room, 4), 1);
  EXPECT_EQ(room[0], inet_addr("127.0.0.1"));
}

// A flood of forged replies from many sources and pages: each reply costs a
// lookup, not a walk of the list, and the list stops at its cap.
TEST(NodeList, ForgedRepliesAreLookedUpNotWalkedAndStopAtTheCap) {
  ListNode t;
  auto r = Reply("10.99.0.2", "10.99.0.2", "forged");
  int refused = 0;
  // Source a and page p of reply i: every pair is new.
  auto forge = [&r](uint32_t i) {
    // The source advances every 255 replies and BindIndex cycles 1..255, so every (source, page)
    // pair is new. For example, i=254 gives source +0 with page 255, and i=255 gives source +1
    // with page 1. Sending 100 replies past the cap gives exactly 100 refusals.
    r.from = htonl(0x0A000100u + i / 255);
    r.data[REPLY_BIND_INDEX] = uint8_t(1 + i % 255);
  };
  for (uint32_t i = 0; i < ARTNET_MAX_NODE_ENTRIES + 100; ++i) {
    forge(i);
    if (artnet_nl_update(t.list(), &r) != 0) ++refused;
  }
  EXPECT_EQ(t.list()->length, ARTNET_MAX_NODE_ENTRIES);
  EXPECT_EQ(refused, 100);
  // Every stored page is found by its source and BindIndex and refreshed in place.
  for (uint32_t i : {0u, 254u, 255u, 4097u, uint32_t(ARTNET_MAX_NODE_ENTRIES - 1)}) {
    // Stored pages at both ends of a source's range, and the last one admitted, are each found by
    // find_page_entry and refreshed without changing the length.
    SCOPED_TRACE(i);
    forge(i);
    artnet_private_entry_s *e = find_page_entry(t.list(), r.from, r.data[REPLY_BIND_INDEX]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->source_ip, r.from);
    EXPECT_EQ(artnet_nl_update(t.list(), &r), 0);
    EXPECT_EQ(t.list()->length, ARTNET_MAX_NODE_ENTRIES);
  }
  // Reply number ARTNET_MAX_NODE_ENTRIES was the first refused, so its page is absent.
  forge(ARTNET_MAX_NODE_ENTRIES);
  EXPECT_EQ(find_page_entry(t.list(), r.from, r.data[REPLY_BIND_INDEX]), nullptr) << "refused at the cap";
}

// --- Ageing: the list holds the nodes that still answer ---

std::vector<std::string> Walk(artnet_node_list_s *list) {
  // Walk collects the long names in list order through the shared cursor, so it also restarts any
  // walk already under way.
  std::vector<std::string> names;
  for (artnet_node_entry e = artnet_nl_first(list); e; e = artnet_nl_next(list)) names.push_back(LongName(e));
  return names;
}

struct Pause {
  // seconds is how long "quiet" stays silent, and kept is whether its entry must survive that
  // pause.
  int seconds;
  bool kept;
};

class NodeAgeing : public ::testing::TestWithParam<Pause> {};

// "steady" answers every second; "quiet" answers once, then pauses.
TEST_P(NodeAgeing, SilentEntryLeavesEveryUseAndTheList) {
  // The fake clock moves one second per step, and steady answers at each step. An entry is kept up
  // to NODE_TIMEOUT_SECONDS of silence and dropped after one more second. Once dropped, it is gone
  // from the search, name lookup, length, walk and storage.
  beamtest::FakeClock clock;
  ListNode t;
  auto quiet = Reply("10.99.0.2", "10.99.0.2", "quiet", {0x01});
  auto steady = Reply("10.99.0.4", "10.99.0.4", "steady", {0x01});
  AsOutputNode(quiet, 0x00);
  AsOutputNode(steady, 0x00);
  ASSERT_EQ(artnet_nl_update(t.list(), &quiet), 0);
  ASSERT_EQ(artnet_nl_update(t.list(), &steady), 0);
  for (int i = 0; i < GetParam().seconds; ++i) {
    clock.Advance(1);
    ASSERT_EQ(artnet_nl_update(t.list(), &steady), 0);
  }
  const bool kept = GetParam().kept;
  uint32_t room[4] = {};
  EXPECT_EQ(find_nodes_from_uni(t.list(), 0x01, room, 4), kept ? 2 : 1);
  EXPECT_EQ(room[0], inet_addr(kept ? "10.99.0.2" : "10.99.0.4"));
  EXPECT_EQ(find_entry_from_name(t.list(), "quiet", 5) != nullptr, kept);
  EXPECT_EQ(artnet_nl_get_length(t.list()), kept ? 2 : 1);
  EXPECT_EQ(Walk(t.list()), kept ? std::vector<std::string>({"quiet", "steady"}) : std::vector<std::string>{"steady"});
  EXPECT_EQ(t.list()->length, kept ? 2 : 1) << "a silent entry is freed, not only hidden";
  EXPECT_EQ(find_entry_from_ip(t.list(), inet_addr("10.99.0.2")) != nullptr, kept);

  // Answering again brings it back, as a new entry when it was dropped.
  ASSERT_EQ(artnet_nl_update(t.list(), &quiet), 0);
  // When quiet was kept, its answer refreshes it in place. When it was dropped, the answer appends
  // a new entry after steady.
  EXPECT_EQ(Walk(t.list()),
            kept ? std::vector<std::string>({"quiet", "steady"}) : std::vector<std::string>({"steady", "quiet"}));
}

// The values around NODE_TIMEOUT_SECONDS pin the boundary: exactly the timeout is kept, and one
// second more is dropped.
INSTANTIATE_TEST_SUITE_P(Pauses, NodeAgeing,
                         ::testing::Values(Pause{0, true}, Pause{NODE_TIMEOUT_SECONDS - 1, true},
                                           Pause{NODE_TIMEOUT_SECONDS, true}, Pause{NODE_TIMEOUT_SECONDS + 1, false},
                                           Pause{60, false}));

TEST(NodeList, NamedLookupTakesTheEntryThatAnsweredLast) {
  beamtest::FakeClock clock;
  ListNode t;
  // old_home and new_home have the same long name from different sources. The name lookup must
  // pick the entry that answered last. Matching is on whole names, so "Peer" matches neither.
  auto old_home = Reply("10.99.0.2", "10.99.0.2", "Peer Rack");
  auto new_home = Reply("10.99.0.5", "10.99.0.5", "Peer Rack");
  auto other = Reply("10.99.0.6", "10.99.0.6", "Peer Rack 2");
  ASSERT_EQ(artnet_nl_update(t.list(), &old_home), 0);
  ASSERT_EQ(artnet_nl_update(t.list(), &other), 0);
  EXPECT_EQ(find_entry_from_name(t.list(), "Peer Rack", 9), find_entry_from_ip(t.list(), old_home.from));
  EXPECT_EQ(find_entry_from_name(t.list(), "Peer Rack 2", 11), find_entry_from_ip(t.list(), other.from));
  EXPECT_EQ(find_entry_from_name(t.list(), "Peer", 4), nullptr) << "whole names only";

  // Moved within the same second: the newer entry, appended after the old one.
  ASSERT_EQ(artnet_nl_update(t.list(), &new_home), 0);
  // Both answered within the same second, so the tie goes to the later entry in the list.
  EXPECT_EQ(find_entry_from_name(t.list(), "Peer Rack", 9), find_entry_from_ip(t.list(), new_home.from));
  clock.Advance(3);
  ASSERT_EQ(artnet_nl_update(t.list(), &new_home), 0);
  EXPECT_EQ(find_entry_from_name(t.list(), "Peer Rack", 9), find_entry_from_ip(t.list(), new_home.from));
  // And back again: the old entry answered last.
  clock.Advance(1);
  // old_home answers one second later and wins again. The list order stays arrival order, though.
  ASSERT_EQ(artnet_nl_update(t.list(), &old_home), 0);
  EXPECT_EQ(find_entry_from_name(t.list(), "Peer Rack", 9), find_entry_from_ip(t.list(), old_home.from));
  EXPECT_EQ(Walk(t.list()), std::vector<std::string>({"Peer Rack", "Peer Rack 2", "Peer Rack"}));

  // A name that fills all 64 bytes matches without a terminator.
  const std::string full(64, 'n');
  auto long_named = Reply("10.99.0.7", "10.99.0.7", full.c_str());
  ASSERT_EQ(artnet_nl_update(t.list(), &long_named), 0);
  EXPECT_EQ(find_entry_from_name(t.list(), full.c_str(), 64), find_entry_from_ip(t.list(), long_named.from));
}

TEST(NodeList, WalkUnderWayKeepsItsEntryWhileOthersAreDropped) {
  beamtest::FakeClock clock;
  ListNode t;
  auto a = Reply("10.99.0.2", "10.99.0.2", "a");
  auto b = Reply("10.99.0.4", "10.99.0.4", "b");
  auto c = Reply("10.99.0.6", "10.99.0.6", "c");
  for (auto *r : {&a, &b, &c}) ASSERT_EQ(artnet_nl_update(t.list(), r), 0);
  // After first and next the cursor stands on b.
  artnet_node_entry e = artnet_nl_first(t.list());
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(artnet_nl_next(t.list()), &find_entry_from_ip(t.list(), b.from)->pub);

  // All three fall silent; a reply from c, read in the middle of the walk,
  // drops a but not b, which the cursor stands on.
  clock.Advance(NODE_TIMEOUT_SECONDS + 1);
  ASSERT_EQ(artnet_nl_update(t.list(), &c), 0);
  EXPECT_EQ(find_entry_from_ip(t.list(), a.from), nullptr);
  ASSERT_NE(find_entry_from_ip(t.list(), b.from), nullptr);
  artnet_node_entry next = artnet_nl_next(t.list());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(LongName(next), "c");
  EXPECT_EQ(artnet_nl_next(t.list()), nullptr);
  // The next walk drops b too.
  EXPECT_EQ(Walk(t.list()), std::vector<std::string>{"c"});
  // A fresh walk drops b too, leaving c as both first and last.
  EXPECT_EQ(t.list()->length, 1);
  EXPECT_EQ(t.list()->first, t.list()->last);
}

// A six-byte UID with every byte set to tag.
std::vector<uint8_t> Uid(uint8_t tag) { return {tag, tag, tag, tag, tag, tag}; }

std::vector<std::vector<uint8_t>> Contents(const artnet_tod_s &tod) {
  std::vector<std::vector<uint8_t>> out;
  // Splits the table into 6-byte UIDs, up to length.
  for (int i = 0; i < tod.length; ++i) out.emplace_back(tod.data + i * 6, tod.data + i * 6 + 6);
  return out;
}

TEST(DeviceTable, GrowsBy50AfterTheFirst100) {
  // Capacity is 100 after the first additions, and the 101st addition grows it by 50 to 150.
  // flush_tod frees the data and zeroes the length.
  artnet_tod_s tod{};
  for (int i = 0; i < 100; ++i) ASSERT_EQ(add_tod_uid(&tod, Uid(uint8_t(i)).data()), 0);
  EXPECT_EQ(tod.max_length, 100);
  ASSERT_EQ(add_tod_uid(&tod, Uid(100).data()), 0);
  EXPECT_EQ(tod.length, 101);
  EXPECT_EQ(tod.max_length, 150);
  EXPECT_EQ(Contents(tod)[0], Uid(0));
  EXPECT_EQ(Contents(tod)[100], Uid(100));
  EXPECT_EQ(flush_tod(&tod), 0);
  EXPECT_EQ(tod.data, nullptr);
  EXPECT_EQ(tod.length, 0);
}

TEST(DeviceTable, RemoveMovesTheLastIntoTheGap) {
  artnet_tod_s tod{};
  for (uint8_t tag : {0xA, 0xB, 0xC}) add_tod_uid(&tod, Uid(tag).data());
  // Removal moves the last UID into the gap: [A, B, C] minus A gives [C, B]. A UID that is absent
  // gives -1 and changes nothing.
  EXPECT_EQ(remove_tod_uid(&tod, Uid(0xA).data()), 0);
  EXPECT_EQ(Contents(tod), (std::vector<std::vector<uint8_t>>{Uid(0xC), Uid(0xB)}));
  EXPECT_EQ(remove_tod_uid(&tod, Uid(0xD).data()), -1);
  EXPECT_EQ(tod.length, 2);
  add_tod_uid(&tod, Uid(0xB).data());
  // Adding B again stores a second copy, since duplicates are not checked.
  EXPECT_EQ(tod.length, 3); // duplicates are kept
  flush_tod(&tod);
  // After the flush the table is empty, so removal fails. A null table gives -1 for add, flush and
  // reset.
  EXPECT_EQ(remove_tod_uid(&tod, Uid(0xB).data()), -1);
  EXPECT_EQ(add_tod_uid(nullptr, Uid(1).data()), -1);
  EXPECT_EQ(flush_tod(nullptr), -1);
  EXPECT_EQ(reset_tod(nullptr), -1);
}

TEST(DeviceTable, PublicOperationsCheckNodeAndPort) {
  ErrorCapture errors;
  const uint8_t uid[6] = {1, 2, 3, 4, 5, 6};
  // Each public call checks the node, then the port index 0..3, then the count. A negative count
  // is refused without touching the table.
  EXPECT_EQ(artnet_add_rdm_device(nullptr, 0, uid), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_add_rdm_device : argument 1 (artnet_node) was null");
  ListNode t;
  EXPECT_EQ(artnet_add_rdm_devices(t.n, 4, uid, 1), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(),
            "artnet error: artnet_add_rdm_devices : port index out of bounds (4 < 0 || 4 > ARTNET_MAX_PORTS)");
  EXPECT_EQ(artnet_remove_rdm_device(t.n, -1, uid), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(),
            "artnet error: artnet_remove_rdm_device : port index out of bounds (-1 < 0 || -1 > ARTNET_MAX_PORTS)");
  EXPECT_EQ(artnet_add_rdm_devices(t.n, 0, uid, -1), ARTNET_ERR_ARG);
  EXPECT_EQ(t.n->out[0].port.tod.length, 0);
  // On a stopped node the table changes and its announcement fails at the network.
  EXPECT_EQ(artnet_add_rdm_device(t.n, 1, uid), 1);
  // The call returned 1, not ARTNET_OK, yet the UID was still added. The flush frees it, because
  // ListNode's destructor leaves the port TOD alone.
  EXPECT_EQ(t.n->out[1].port.tod.length, 1);
  flush_tod(&t.n->out[1].port.tod);
}

} // namespace

// --- Pages: one device answering with several replies, told apart by BindIndex ---

artnet_packet_s Page(const char *from, uint8_t bindIndex, std::vector<uint8_t> sw_out = {0x01}) {
  // A page is an output-node reply named "Wall" with its BindIndex set. NumPorts equals the number
  // of SwOut bytes given.
  auto r = Reply(from, from, "Wall", sw_out, int(sw_out.size()));
  AsOutputNode(r, 0x00);
  r.data[REPLY_BIND_INDEX] = bindIndex;
  return r;
}

TEST(NodeListPages, BindIndexOfAReplyNamesItsPage) {
  // BindIndex is read only if the reply is at least 212 bytes long. A shorter reply, or a
  // BindIndex of 0, means the root page 1.
  const struct {
    const char *what;
    int32_t length;
    uint8_t bindIndex;
    uint8_t page;
  } cases[] = {{"root page", 239, 1, 1},
               {"sixth page", 239, 6, 6},
               {"last possible page", 239, 255, 255},
               {"BindIndex 0 is the root", 239, 0, 1},
               {"a reply that ends just after BindIndex", 212, 4, 4},
               {"a reply that ends before BindIndex", 211, 4, 1},
               {"an old short reply", 207, 0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ListNode t;
    auto r = Page("10.99.0.2", c.bindIndex);
    // Shortening the length decides whether the BindIndex byte counts as received.
    r.length = c.length;
    ASSERT_EQ(artnet_nl_update(t.list(), &r), 0);
    artnet_node_entry e = artnet_nl_first(t.list());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->bind_index, c.page);
    EXPECT_EQ(&find_page_entry(t.list(), r.from, c.page)->pub, e);
  }
}

TEST(NodeListPages, EachPageIsAnEntryKeyedBySourceAndBindIndex) {
  // Six pages from one source, page 3 refreshed in place, and page 3 from another source give 7
  // entries. Page 7 does not exist yet.
  ListNode t;
  for (uint8_t page = 1; page <= 6; ++page) {
    auto r = Page("10.99.0.2", page, {uint8_t(page)});
    ASSERT_EQ(artnet_nl_update(t.list(), &r), 0);
  }
  auto refresh = Page("10.99.0.2", 3, {0x0C});
  auto other = Page("10.99.0.4", 3);
  ASSERT_EQ(artnet_nl_update(t.list(), &refresh), 0);
  ASSERT_EQ(artnet_nl_update(t.list(), &other), 0);
  EXPECT_EQ(artnet_nl_get_length(t.list()), 7);
  EXPECT_EQ(find_page_entry(t.list(), inet_addr("10.99.0.2"), 3)->pub.sw_out[0], 0x0C) << "refreshed in place";
  EXPECT_EQ(find_page_entry(t.list(), inet_addr("10.99.0.2"), 7), nullptr);

  // A BindIp of another address changes nothing: DMX goes to the source.
  auto elsewhere = Page("10.99.0.6", 2);
  // A BindIp that names another address is ignored. The page is stored under its datagram source,
  // and nothing is found by the BindIp.
  const uint32_t bindIp = inet_addr("10.99.0.9");
  std::memcpy(elsewhere.data + REPLY_BIND_IP, &bindIp, 4);
  ASSERT_EQ(artnet_nl_update(t.list(), &elsewhere), 0);
  EXPECT_NE(find_page_entry(t.list(), inet_addr("10.99.0.6"), 2), nullptr);
  EXPECT_EQ(find_entry_from_ip(t.list(), bindIp), nullptr);

  // An entry a caller builds by hand, without a page, means the root page.
  artnet_node_entry_s probe{};
  // A probe with bind_index 0 finds page 1. With bind_index 5 it finds page 5.
  const uint32_t ip = inet_addr("10.99.0.2");
  std::memcpy(probe.ip, &ip, 4);
  EXPECT_EQ(find_private_entry(t.n, &probe), find_page_entry(t.list(), ip, 1));
  probe.bind_index = 5;
  EXPECT_EQ(find_private_entry(t.n, &probe), find_page_entry(t.list(), ip, 5));

  // Two pages on one universe: both counted, one datagram to the device.
  auto twin = Page("10.99.0.2", 7, {0x02});
  ASSERT_EQ(artnet_nl_update(t.list(), &twin), 0);
  uint32_t room[4] = {};
  EXPECT_EQ(find_nodes_from_uni(t.list(), 0x02, room, 4), 2);
  EXPECT_EQ(room[0], ip);
  EXPECT_EQ(room[1], 0u);
}

TEST(NodeListPages, APageThatFallsSilentAgesOutAlone) {
  beamtest::FakeClock clock;
  ListNode t;
  // Two pages share one source. Only page 2 keeps answering, for NODE_TIMEOUT_SECONDS + 1 seconds,
  // so page 1 alone ages out.
  auto quiet = Page("10.99.0.2", 1);
  auto steady = Page("10.99.0.2", 2);
  ASSERT_EQ(artnet_nl_update(t.list(), &quiet), 0);
  for (int i = 0; i <= NODE_TIMEOUT_SECONDS; ++i) {
    clock.Advance(1);
    ASSERT_EQ(artnet_nl_update(t.list(), &steady), 0);
  }
  EXPECT_EQ(artnet_nl_get_length(t.list()), 1);
  EXPECT_EQ(find_page_entry(t.list(), quiet.from, 1), nullptr);
  EXPECT_NE(find_page_entry(t.list(), quiet.from, 2), nullptr);
}

TEST(NodeListPages, EveryBindIndexFromEveryAddressStaysWithinTheCap) {
  ListNode t;
  // 256 BindIndex values from one address: 0 and 1 are both the root page.
  for (int index = 0; index < 256; ++index) {
    // BindIndex 0 and 1 both land on the root page, so 256 values make 255 entries.
    auto r = Page("10.99.0.2", uint8_t(index));
    ASSERT_EQ(artnet_nl_update(t.list(), &r), 0);
  }
  EXPECT_EQ(artnet_nl_get_length(t.list()), 255);
  // A storm of them from forged addresses fills the list to its cap, no further.
  int refused = 0;
  // Sources 1 up to ARTNET_MAX_NODE_ENTRIES / 255 + 2 each send 255 pages, which is more than the
  // cap can take. Some are refused, and the length stops exactly at the cap.
  for (uint32_t source = 1; source <= ARTNET_MAX_NODE_ENTRIES / 255 + 2; ++source) {
    for (int index = 1; index < 256; ++index) {
      auto r = Page("10.99.0.2", uint8_t(index));
      r.from = htonl(0x0A000000 + source);
      refused += artnet_nl_update(t.list(), &r) == ARTNET_ERR_MEM ? 1 : 0;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(t.list()->length, ARTNET_MAX_NODE_ENTRIES);
}

TEST(NodeListPages, BindIndexOfTheNodesOwnRepliesIsSetFromOneUp) {
  ErrorCapture errors;
  ListNode t;
  // BindIndex 0 is refused with a report, and a null node is refused. Value 2 is stored.
  EXPECT_EQ(artnet_set_bind_index(t.n, 0), ARTNET_ERR_ARG);
  EXPECT_EQ(errors.Last(), "artnet error: artnet_set_bind_index : Attempt to set BindIndex 0");
  EXPECT_EQ(artnet_set_bind_index(nullptr, 2), ARTNET_ERR_ARG);
  EXPECT_EQ(artnet_set_bind_index(t.n, 2), ARTNET_OK);
  EXPECT_EQ(t.n->bind_index, 2);
  uint8_t reply[ARTNET_REPLY_LENGTH];
  t.n->node_type = ARTNET_TYPE_NODE;
  // The packed reply template is ARTNET_REPLY_LENGTH long, and reply_page reads 2 back from it.
  ASSERT_EQ(pack_reply_template(reply, t.n), ARTNET_REPLY_LENGTH);
  EXPECT_EQ(reply_page(reply, ARTNET_REPLY_LENGTH), 2);
}
