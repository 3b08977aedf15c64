// Beamcatch honouring ArtSync: two instances on two universes, fed by a
// plain peer that sends both ArtDmx and then ArtSync, show both frames in one
// service message and nothing before the ArtSync.
#include "fixture.h"

#include <map>

namespace recvtest {
namespace {

using beamtest::Ns;

std::vector<uint8_t> ArtSync() { return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x52, 0, 14, 0, 0}; }

class SyncTest : public BeamcatchTest {
protected:
  void SetUp() override {
    BeamcatchTest::SetUp();
    mA = Start(3, Ns().addr, "1");
    mB = Start(4, Ns().addr, "1");
    Service(2);
    mHost.mOnOutput = [this](CInstance &inst, uint16_t index1) {
      if (index1 == kOutDataReceived) mFired[&inst].push_back(mMessage);
    };
  }
  void TearDown() override {
    mHost.mOnOutput = nullptr;
    BeamcatchTest::TearDown();
  }
  // Sends, waits until it has arrived, then `times` service messages.
  void SendAndServe(const std::vector<std::vector<uint8_t>> &datagrams, int times) {
    for (const auto &d : datagrams) mPeer.SendTo(Ns().addr, d);
    mPeer.Flush(Ns().addr);
    for (int i = 0; i < times; ++i) {
      ++mMessage;
      Service();
    }
  }

  CInstance *mA = nullptr;
  CInstance *mB = nullptr;
  int mMessage = 0;
  std::map<CInstance *, std::vector<int>> mFired; // the service messages that fired data_rcv
};

TEST_F(SyncTest, BothUniversesShowInOneServiceMessageAfterTheSync) {
  // Before any ArtSync frames show as they come; the ArtSync starts sync mode.
  SendAndServe({ArtDmx(3, {1}), ArtDmx(4, {1}), ArtSync()}, 3);
  EXPECT_EQ(Int(mA, kOutChan0), 1);
  EXPECT_EQ(Int(mB, kOutChan0), 1);
  for (CInstance *inst : {mA, mB}) EXPECT_EQ(inst->Output(kOutDataReceived)->mDisplayName, "data_rcv (sync)");
  mFired.clear();

  SendAndServe({ArtDmx(3, {2}), ArtDmx(4, {2})}, 5);
  EXPECT_TRUE(mFired.empty()) << "nothing shows before the ArtSync";
  EXPECT_EQ(Int(mA, kOutChan0), 1);

  SendAndServe({ArtSync()}, 3);
  ASSERT_EQ(mFired[mA].size(), 1u);
  EXPECT_EQ(mFired[mA], mFired[mB]) << "both in the same service message";
  EXPECT_EQ(Int(mA, kOutChan0), 2);
  EXPECT_EQ(Int(mB, kOutChan0), 2);

  // A flood of ArtSync shows nothing again.
  SendAndServe(std::vector<std::vector<uint8_t>>(100, ArtSync()), 3);
  EXPECT_EQ(mFired[mA].size(), 1u);
  EXPECT_EQ(mFired[mB].size(), 1u);
}

} // namespace
} // namespace recvtest
