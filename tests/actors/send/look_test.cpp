// A sender looks at its sockets once per kSenderLookIntervalMs of host time,
// not at every service message, and within that time still answers a poll,
// lists a node that answers and follows one that moves.
#include "fixture.h"

#include "nodes/interface_share.h"

namespace {

using namespace beamtest;
using corvala::CInstance;

class LookTest : public SendActorTest {
protected:
  // Service messages at the host's rate, one per millisecond, from the last
  // look (at mLook) until just before the next, then the next look itself.
  void UpToTheLook() {
    for (uint32_t ms = 1; ms < kSenderLookIntervalMs; ++ms) {
      At(mLook + ms);
      Service();
    }
  }
  void TheLook() {
    mLook += kSenderLookIntervalMs;
    At(mLook);
    Service();
  }
  size_t Replies(int waitMs) { return Count(mBroadcasts, 0x2100, waitMs) + Count(mUnicasts, 0x2100, waitMs); }

  static std::vector<uint8_t> ArtPoll() { return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0}; }

  uint32_t mLook = 200000;
  UdpSocket mMover{false, Ns().addr2, 7001};     // the node's new address answering
  UdpSocket mMovedArtNet{false, Ns().addr2, 6454}; // and its Art-Net port there
};

TEST_F(LookTest, PollsAnsweredNodesListedAndFollowedWithinOneLook) {
  static_assert(kSenderLookIntervalMs >= 2 && kSenderLookIntervalMs <= 100,
                "far within Art-Net's 3 s and a console's patience");
  At(mLook - 1000);
  CInstance &inst = NewActive(0x10);
  inst.SetInputText(kInNodeName, "Moving Rack");
  At(mLook);
  Service(); // a look: the binding's first message
  Replies(kSettleMs);
  Frames(mBroadcasts);

  // A console's poll is answered at the next look, not before.
  mUnicasts.SendTo(Ns().addr, ArtPoll());
  mUnicasts.Flush(Ns().addr);
  UpToTheLook();
  EXPECT_EQ(Replies(10), 0u) << "looked before its time";
  TheLook();
  EXPECT_GE(Replies(kSettleMs), 1u) << "the poll was not answered within one look";

  // A node that answers is listed at the next look: named frames reach it.
  mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, "Moving Rack", 1, {0, 0, 0, 0}));
  mBroadcasts.Flush(Ns().addr);
  inst.SetInputText(kInRawDMX, "01");
  EXPECT_TRUE(Frames(mUnicasts, 10).empty()) << "listed before a look";
  UpToTheLook();
  TheLook();
  inst.SetInputText(kInRawDMX, "02");
  auto frames = Frames(mUnicasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, Frame({2}));

  // It moves: its frames follow it from the first look after its reply there.
  mMover.SendTo(Ns().addr, PollReply(Ns().addr2, "Moving Rack", 1, {0, 0, 0, 0}));
  mMover.Flush(Ns().addr);
  UpToTheLook();
  inst.SetInputText(kInRawDMX, "03");
  EXPECT_EQ(Frames(mUnicasts).size(), 1u) << "still the old address until a look";
  TheLook();
  inst.SetInputText(kInRawDMX, "04");
  frames = Frames(mMovedArtNet);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, Frame({4}));
  EXPECT_TRUE(Frames(mUnicasts, 10).empty()) << "nothing more to the old address";
}

} // namespace
