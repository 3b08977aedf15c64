// Many universes on one interface: beyond four per sub-net the node opens
// more pages, each answering a poll with a reply of its own, all on one
// pair of sockets.
#include "artnet/packets.h"
#include "fixture.h"

#include <cstring>
#include <set>
#include <utility>

namespace {

using namespace recvtest;
using beamtest::Ns;
using beamtest::UdpSocket;

// What one ArtPollReply from the computer says about its page.
struct PageReply {
  uint32_t bindIp;
  uint8_t bindIndex;
  uint8_t status2;
  std::vector<int> universes; // Port-Addresses of its output ports
};

std::vector<PageReply> ReadPageReplies(UdpSocket &peer) {
  std::vector<PageReply> pages;
  std::vector<uint8_t> d;
  uint32_t from = 0;
  while (peer.Receive(d, &from, 100)) {
    if (d.size() != ARTNET_REPLY_LENGTH || d[8] != 0x00 || d[9] != 0x21 || from != beamtest::Ip(Ns().addr)) continue;
    PageReply page{};
    std::memcpy(&page.bindIp, &d[REPLY_BIND_IP], 4);
    page.bindIndex = d[REPLY_BIND_INDEX];
    page.status2 = d[REPLY_STATUS2];
    for (int i = 0; i < d[REPLY_NUM_PORTS + 1] && i < 4; ++i)
      if (d[REPLY_PORT_TYPES + i] & 0x80)
        page.universes.push_back(d[REPLY_SUBSWITCH] * 256 + d[REPLY_SUBSWITCH + 1] * 16 + (d[REPLY_SW_OUT + i] & 0x0F));
    pages.push_back(page);
  }
  return pages;
}

// Eighteen instances on universes 0..15 and 16..17: four full pages of
// sub-net 0 and one of sub-net 1. Each receives only its own universe, a
// poll is answered page by page, and the sockets go with the last instance.
TEST_F(BeamcatchTest, EighteenUniversesOnOneInterface) {
  UdpSocket peerArtNet(true, "", 6454);
  const int socketsBefore = OpenSockets();
  std::vector<CInstance *> insts;
  for (int universe = 0; universe < 18; ++universe) insts.push_back(Start(universe, Ns().addr, "1-2"));
  Service();
  for (CInstance *inst : insts) EXPECT_EQ(Int(inst, kOutActive), 1);
  EXPECT_EQ(OpenSockets(), socketsBefore + beamtest::kSocketsPerNode) << "one ring for every page";

  for (int universe = 0; universe < 18; ++universe) Send(uint16_t(universe), {uint8_t(universe + 1), 200});
  Deliver();
  for (int universe = 0; universe < 18; ++universe) {
    SCOPED_TRACE(universe);
    EXPECT_EQ(ChannelLevels(insts[size_t(universe)]), (std::vector<int32_t>{universe + 1, 200}));
    EXPECT_EQ(Fired(insts[size_t(universe)]), 1u) << "its own universe only";
  }

  peerArtNet.Drain(30);
  peerArtNet.SendTo(Ns().addr, ArtPoll());
  peerArtNet.Flush(Ns().addr);
  Service();
  std::set<int> universes;
  std::set<std::pair<uint32_t, uint8_t>> pages;
  for (const PageReply &page : ReadPageReplies(peerArtNet)) {
    EXPECT_EQ(page.bindIp, beamtest::Ip(Ns().addr));
    EXPECT_EQ(page.status2, 0x08) << "15-bit Port-Addresses, nothing else";
    EXPECT_TRUE(pages.insert({page.bindIp, page.bindIndex}).second) << "BindIndex " << int(page.bindIndex);
    universes.insert(page.universes.begin(), page.universes.end());
  }
  EXPECT_EQ(pages.size(), 5u);
  EXPECT_EQ(pages.begin()->second, 1) << "the root page";
  std::set<int> expected;
  for (int universe = 0; universe < 18; ++universe) expected.insert(universe);
  EXPECT_EQ(universes, expected);

  for (CInstance *inst : insts) mHost.Dispose(*inst);
  EXPECT_EQ(OpenSockets(), socketsBefore);
  EXPECT_TRUE(AssertionTexts().empty());
}

} // namespace
