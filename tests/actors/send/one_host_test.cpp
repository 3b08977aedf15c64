// Both plug-ins in one stand-in host on one interface address, as a show
// that feeds a Beamcatch from a Beamcast of the same host: frames go every
// way (broadcast, by name from the menu, by address, to the subscribers),
// with and without sync. The host clock is stepped; datagrams are real.
#include "fixture.h"

#include <unistd.h>

#include <cstdio>

namespace {

using namespace beamtest;
using corvala::CInstance;

class OneHostTest : public SendActorTest {
protected:
  void SetUp() override {
    SendActorTest::SetUp();
    corvala::CLoadError error;
    mCatchPlugin = mHost.Load(BEAMCATCH_PLUGIN, &error);
    ASSERT_NE(mCatchPlugin, nullptr) << error.mReason;
    mCatcher = mHost.CreateInstance(*mCatchPlugin);
    ASSERT_TRUE(mCatcher->SetInputFromText("universe", "35"));
    ASSERT_TRUE(mCatcher->SetInputFromText("node_name", "Catch"));
    ASSERT_TRUE(mCatcher->SetInputFromText("intf_addr", Ns().addr));
    ASSERT_TRUE(mCatcher->SetInputFromText("channels", "1"));
    mHost.Activate(*mCatcher);
    Run(1);
    ASSERT_EQ(mCatcher->OutputById("anrd")->mValue.Int(), 1);
  }

  // ms host ticks, with time for the datagrams of each to arrive.
  void Run(int ms) {
    for (int i = 0; i < ms; ++i) {
      mClock.Advance(1);
      Service();
      usleep(300);
    }
  }
  int Channel1() const { return mCatcher->Output(6)->mValue.Int(); }

  corvala::CPlugin *mCatchPlugin = nullptr;
  CInstance *mCatcher = nullptr;
};

TEST_F(OneHostTest, FramesReachTheReceiverEveryWay) {
  const struct {
    std::string nodeName;
    bool sync;
  } ways[] = {{"", false}, {"Catch", false}, {Ns().addr, false}, {"*", false}, {"", true}, {"Catch", true}};
  int level = 10;
  for (const auto &w : ways) {
    SCOPED_TRACE("node_name \"" + w.nodeName + "\"" + (w.sync ? ", sync" : ""));
    CInstance &sender = NewActive(35, 0.0f, Ns().addr);
    sender.SetInputBool(kInSync, w.sync);
    sender.SetInputText(kInNodeName, w.nodeName.c_str());
    Run(700); // a poll and its replies: the receiver is listed
    uint32_t selected = 0;
    const std::string menu = Menu(sender, 4096, &selected);
    EXPECT_EQ(menu, kMenuHead + "Catch (uni: 35 / ip: " + Ns().addr + ")\r") << "listed once, and not itself";

    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", level);
    sender.SetInputText(kInRawDMX, hex);
    Run(5);
    EXPECT_EQ(Channel1(), level);
    if (w.sync) {
      EXPECT_EQ(mCatcher->Output(5)->mDisplayName, "data_rcv (sync)");
    }
    mHost.Dispose(sender);
    level += 20;
  }
}

} // namespace
