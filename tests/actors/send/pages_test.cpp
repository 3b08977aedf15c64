// Devices that answer a poll page by page, and the cost of many instances
// on one interface: one discovery poll per interval however many there are.
#include "fixture.h"

#include "nodes/interface_share.h"

namespace {

using namespace beamtest;
using corvala::CInstance;

class PagesTest : public SendActorTest {
protected:
  // The peer as a six-page device: BindIndex 1..6, one output port each on
  // universes 1..6, answering in the given order of pages.
  void AnnounceWall(std::vector<uint8_t> pages = {6, 5, 4, 3, 2, 1}) {
    for (uint8_t page : pages) mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, "LED Wall", 0, {page}, page));
    mBroadcasts.Flush(Ns().addr);
  }
};

TEST_F(PagesTest, ASixPageDeviceIsOneMenuLineAndReachedByName) {
  CInstance &inst = NewActive(3);
  AnnounceWall();
  uint32_t selected = 99;
  inst.SetInputText(kInNodeName, "LED Wall");
  EXPECT_EQ(Menu(inst, 1024, &selected), kMenuHead + "LED Wall (uni: 1,2,3,4,5,6 / ip: " + Ns().peerAddr + ")\r");
  EXPECT_EQ(selected, 2u);
  Frames(mBroadcasts);
  inst.SetInputText(kInRawDMX, "33");
  auto frames = Frames(mUnicasts);
  ASSERT_EQ(frames.size(), 1u) << "one datagram to the device, not one per page";
  EXPECT_EQ(frames[0].universe, 3);
  EXPECT_EQ(frames[0].data, Frame({0x33}));
  EXPECT_TRUE(Frames(mBroadcasts, 10).empty());
}

// Every BindIndex from one address, twice over: one line with a universe
// per page (0 and 1 being the same root page), and sending goes on.
TEST_F(PagesTest, AStormOfPagesKeepsOneLineAndTheSenderSending) {
  CInstance &inst = NewActive(7);
  // In bursts the socket's buffer holds, read between them (a sender looks
  // once per kSenderLookIntervalMs of host time).
  for (int index = 0; index < 512; ++index) {
    mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, "Storm", 0, {uint8_t(index)}, uint8_t(index)));
    if (index % 32 != 31) continue;
    mBroadcasts.Flush(Ns().addr);
    mClock.Advance(kSenderLookIntervalMs);
    Service();
  }
  std::string expected = kMenuHead + "Storm (uni: ";
  // The second round's replies, in page order; page 1's is BindIndex 1's, which came after 0's.
  for (int index = 1; index < 256; ++index) expected += std::to_string(index & 0x0F) + (index < 255 ? "," : "");
  EXPECT_EQ(Menu(inst, 65536, nullptr), expected + " / ip: " + Ns().peerAddr + ")\r");
  Frames(mBroadcasts);
  inst.SetInputText(kInRawDMX, "77");
  auto frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].universe, 7);
}

// Ten seconds of host time: twenty polls on the wire, with one instance as
// with sixteen (four pages).
TEST_F(PagesTest, OnePollPerIntervalHoweverManyInstances) {
  for (int instances : {1, 16}) {
    SCOPED_TRACE(instances);
    std::vector<CInstance *> insts;
    for (int i = 0; i < instances; ++i) insts.push_back(&NewActive(i));
    for (CInstance *inst : insts) EXPECT_EQ(inst->Output(kOutReady)->mValue.Int(), 1);
    Count(mBroadcasts, 0x2000); // each new page polls once as it starts
    const uint32_t start = mClock.NowMs() + 1000;
    size_t polls = 0;
    for (uint32_t ms = 0; ms < 10000; ms += 10) {
      At(start + ms);
      Service();
      // Read as we go: the keep-alive frames would fill the socket's buffer.
      if (ms % 1000 == 990) polls += Count(mBroadcasts, 0x2000);
    }
    EXPECT_EQ(polls, 20u);
    for (CInstance *inst : insts) mHost.Dispose(*inst);
  }
}

} // namespace
