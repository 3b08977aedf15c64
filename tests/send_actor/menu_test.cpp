// The node_name pop-up menu built from replies that the peer sends, and the
// selection of a menu line.
#include "fixture.h"

namespace {

using namespace beamtest;
using corvala::CInstance;

// Node replies can come from two sources: the peer through the fixture's broadcast socket, and
// mRack on the second local address, so the menu is shown nodes with different source addresses.
class MenuTest : public SendActorTest {
protected:
  // Dimmer A answers from the peer, Rack from the second local address.
  void AnnounceTwoNodes(const std::string &firstName = "Dimmer A") {
    // Subnet 0 with universes 0 to 3 is listed as 0,1,2,3.
    mBroadcasts.SendTo(Ns().addr, PollReply("2.0.0.10", firstName, 0, {0, 1, 2, 3}));
    // With subnet 1 each universe 0 is listed as 16 (1 << 4 | 0), which gives Rack's
    // "16,16,16,16".
    mRack.SendTo(Ns().addr, PollReply("2.0.0.11", "Rack", 1, {0, 0, 0, 0}));
    mBroadcasts.Flush(Ns().addr);
    mRack.Flush(Ns().addr);
  }
  // Calls the plug-in's pop-up selection hook as the host would. A result of 0 must leave the
  // value untouched; any other result must hand back a string, whose text is copied and then
  // released through the host so nothing leaks.
  std::pair<uint8_t, std::string> Select(CInstance &inst, const char *line, uint8_t type = 1,
                                         uint16_t index1 = kInNodeName) {
    // Type 99 and 1234 are sentinels that show whether the hook wrote to the value.
    Value value;
    value.type = 99;
    value.u.ival = 1234;
    corvala::CHost::CCallScope scope(mHost);
    uint8_t result =
        inst.Info().mPropertyPopupMenuSelect(&mHost.Parameters(), &inst.Info(), type, index1, 7, line, &value);
    if (result == 0) {
      EXPECT_EQ(value.type, 99) << "left alone";
      EXPECT_EQ(value.u.ival, 1234);
      return {0, ""};
    }
    EXPECT_EQ(value.type, kValueTypeString);
    // A string value's text starts kStringValueHeaderSize bytes past u.str.
    std::string text = value.u.str != nullptr ? value.u.str + kStringValueHeaderSize : "(null)";
    mHost.Parameters().mCallbacks->ReleaseValue(&value);
    return {result, text};
  }
  UdpSocket mRack{false, Ns().addr2, 7001};
};

TEST_F(MenuTest, ListsDiscoveredNodesAndMarksTheTypedAddress) {
  CInstance &inst = NewActive();
  // Clears the polls sent so far, so the next count sees only the one that opening the menu sends.
  Count(mBroadcasts, 0x2000);
  uint32_t selected = 99;
  EXPECT_EQ(Menu(inst, 1024, &selected), "None\r(No Devices Found)");
  EXPECT_EQ(selected, 0u);
  EXPECT_EQ(Count(mBroadcasts, 0x2000), 1u) << "opening the menu polls";

  AnnounceTwoNodes();
  // Each node line ends in a CR, the last included, while the menu without nodes has no trailing
  // CR.
  const std::string expected = "None\rDimmer A (uni: 0,1,2,3 / ip: 2.0.0.10)\rRack (uni: 16,16,16,16 / ip: 2.0.0.11)\r";
  EXPECT_EQ(Menu(inst, 1024, &selected), expected);
  EXPECT_EQ(selected, 0u);

  struct Mark {
    const char *nodeName;
    uint32_t selected;
  } marks[] = {{"2.0.0.11", 2}, {"2.0.0.10", 1}, {"Rack", 0}, {"2.0.0.1", 0}, {"", 0}};
  // A typed address that equals a node's address marks that node's line (1 for the first after
  // None); a name, an unknown address or empty text marks 0.
  for (const Mark &m : marks) {
    SCOPED_TRACE(m.nodeName);
    inst.SetInputText(kInNodeName, m.nodeName);
    selected = 99;
    EXPECT_EQ(Menu(inst, 1024, &selected), expected);
    EXPECT_EQ(selected, m.selected);
  }
  // A value that is not a string, or a string without text, marks nothing.
  inst.SetInputInt(kInNodeName, 5);
  // Neither an integer nor a string with a null text marks a line.
  EXPECT_EQ(Menu(inst, 1024, &selected), expected);
  EXPECT_EQ(selected, 0u);
  inst.SetInput(kInNodeName, corvala::CStoredValue::Text(nullptr));
  EXPECT_EQ(Menu(inst, 1024, &selected), expected);
  EXPECT_EQ(selected, 0u);
}

TEST_F(MenuTest, SmallBuffersAreCutAndNeverOverrun) {
  CInstance &inst = NewActive();
  AnnounceTwoNodes();
  inst.SetInputText(kInNodeName, "2.0.0.11");
  uint32_t selected = 99;
  // A buffer of 8 holds 7 characters and the terminator.
  EXPECT_EQ(Menu(inst, 8, &selected), "None\rDi");
  EXPECT_EQ(selected, 2u) << "the mark does not depend on what fits";
  EXPECT_EQ(Menu(inst, 1, &selected), "");
  EXPECT_EQ(Menu(inst, 0, &selected), "#") << "a buffer of 0 bytes is not written";
  // The full menu is 83 characters: "None\r" (5) plus two lines of 39 each. A buffer of 47 holds
  // 46 of them, which ends two letters into Rack.
  EXPECT_EQ(Menu(inst, 47, &selected), "None\rDimmer A (uni: 0,1,2,3 / ip: 2.0.0.10)\rRa");
  EXPECT_EQ(Menu(inst, 1024, nullptr).size(), 83u);
}

TEST_F(MenuTest, UnterminatedLongNameIsReadWithinItsField) {
  CInstance &inst = NewActive();
  AnnounceTwoNodes(std::string(64, 'L'));
  uint32_t selected = 0;
  std::string menu = Menu(inst, 1024, &selected);
  // 5 characters of "None\r", the 64-character name, then the 7 of " (uni: ".
  EXPECT_EQ(menu.substr(0, 5 + 64 + 7), "None\r" + std::string(64, 'L') + " (uni: ");
  // Chosen, the line gives back the 64-character name, and it sends to that node.
  size_t end = menu.find('\r', 5);
  // The first node line runs from position 5 to the next CR, and it is passed without the CR.
  auto [result, name] = Select(inst, menu.substr(5, end - 5).c_str());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(name, std::string(64, 'L'));
}

TEST_F(MenuTest, WithoutAPortOnlyTheNoConnectionLine) {
  // An interface address with no Art-Net port gives only the no-connection line, and a buffer of
  // 10 cuts it to 9 characters.
  CInstance &inst = NewActive(0, 0.0f, "10.99.0.77");
  uint32_t selected = 99;
  EXPECT_EQ(Menu(inst, 1024, &selected), "(No Internet Connection)");
  EXPECT_EQ(selected, 0u);
  EXPECT_EQ(Menu(inst, 10, &selected), "(No Inter");
  // Another property gets an empty menu.
  inst.SetInputText(kInIntfAddr, Ns().addr.c_str());
  Service();
  // After moving to the real interface and one service message, other properties and type 2 still
  // get an empty menu.
  EXPECT_EQ(Menu(inst, 1024, &selected, 1, kInUniverse), "");
  EXPECT_EQ(Menu(inst, 1024, &selected, 2, kInNodeName), "");
  EXPECT_EQ(selected, 0u);
}

TEST_F(MenuTest, SelectionTurnsALineIntoANodeName) {
  CInstance &inst = NewActive();
  struct Case {
    const char *line;
    const char *value;
  } cases[] = {
      {"Rack (uni: 16,16,16,16 / ip: 2.0.0.11)", "Rack"},
      {"Dimmer A (uni: 0,1,2,3 / ip: 2.0.0.10)", "Dimmer A"},
      {"A (uni: x (uni: y", "A"},
      {"None", ""},
      {"(No Devices Found)", ""},
      {"(No Internet Connection)", ""},
      {"None ", "None "},
      {"Plain typed text", "Plain typed text"},
      {"", ""},
      {"2.0.0.11 : Rack (uni: 16,16,16,16)", "Rack"},
      {"2.0.0.11 : Big Rack (u", "Big Rack"},
      {"2.0.0.11 : Rack(uni", ""},
      {"2.0.0.11 : Rack", ""},
      {"2.0.0.11 : ", ""},
      {"2.0.0.11 :  (u", ""},
      {"2.0.0.11", ""},
      {"2.0.0.11 Rack (uni: 1)", ""},
      {"2.0.0.11. : Rack (u", "Rack"},
      {"256.0.0.11 : Rack (uni: 1", "256.0.0.11 : Rack"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    auto [result, value] = Select(inst, c.line);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(value, c.value);
  }
  // A null line selects empty text. The universe property and type 2 return 0 and leave the value
  // as it was.
  EXPECT_EQ(Select(inst, nullptr).second, "");
  EXPECT_EQ(Select(inst, "Rack (uni: 1", 1, kInUniverse).first, 0);
  EXPECT_EQ(Select(inst, "Rack (uni: 1", 2, kInNodeName).first, 0);
}

// Universe 0x10 is used so that the frame's universe byte shows the instance's setting.
TEST_F(MenuTest, ChosenNodeReceivesTheFrames) {
  CInstance &inst = NewActive(0x10);
  mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, "Peer Node", 0, {0, 0, 0, 0}));
  mBroadcasts.Flush(Ns().addr);
  std::string menu = Menu(inst, 1024, nullptr);
  size_t end = menu.find('\r', 5);
  ASSERT_NE(end, std::string::npos) << menu;
  auto [result, name] = Select(inst, menu.substr(5, end - 5).c_str());
  ASSERT_EQ(name, "Peer Node");
  // Drains the broadcasts sent so far, so the final check sees only frames sent after the name is
  // set.
  Frames(mBroadcasts);
  inst.SetInputText(kInNodeName, name.c_str());
  inst.SetInputText(kInRawDMX, "99");
  auto frames = Frames(mUnicasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].universe, 0x10);
  // Once a node name is set, the frame goes to that node alone and nothing is broadcast.
  EXPECT_TRUE(Frames(mBroadcasts, 10).empty());
}

} // namespace
