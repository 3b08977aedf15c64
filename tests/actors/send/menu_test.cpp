// The node_name pop-up menu built from replies that the peer sends, and the
// selection of a menu line.
#include "fixture.h"

namespace {

using namespace beamtest;
using corvala::CInstance;

class MenuTest : public SendActorTest {
protected:
  // Dimmer A answers from the peer, Rack from the second local address.
  void AnnounceTwoNodes(const std::string &firstName = "Dimmer A") {
    mBroadcasts.SendTo(Ns().addr, PollReply("2.0.0.10", firstName, 0, {0, 1, 2, 3}));
    mRack.SendTo(Ns().addr, PollReply("2.0.0.11", "Rack", 1, {0, 0, 0, 0}));
    mBroadcasts.Flush(Ns().addr);
    mRack.Flush(Ns().addr);
  }
  // Calls the plug-in's pop-up select callback with a value preset to type 99 and 1234, so a
  // result of 0 can be checked to have left it untouched. A non-zero result must hand back a
  // string, whose text follows a header of kStringValueHeaderSize bytes. The string is released
  // through the host's ReleaseValue callback.
  std::pair<uint8_t, std::string> Select(CInstance &inst, const char *line, uint8_t type = 1,
                                         uint16_t index1 = kInNodeName) {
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
    // A null string becomes "(null)", so the comparison fails instead of the test crashing.
    std::string text = value.u.str != nullptr ? value.u.str + kStringValueHeaderSize : "(null)";
    mHost.Parameters().mCallbacks->ReleaseValue(&value);
    return {result, text};
  }
  // A second local sender, so a reply can come from an address other than the peer's.
  UdpSocket mRack{false, Ns().addr2, 7001};
};

TEST_F(MenuTest, ListsDiscoveredNodesAndMarksTheCurrentChoice) {
  CInstance &inst = NewActive();
  // Drains the polls sent so far, so the count below sees only the poll made by opening the menu.
  Count(mBroadcasts, 0x2000);
  uint32_t selected = 99;
  // With no replies yet, the menu holds the head and one status line, and nothing is marked.
  EXPECT_EQ(Menu(inst, 1024, &selected), kMenuHead + "(No Devices Found)");
  EXPECT_EQ(selected, 0u);
  EXPECT_EQ(Count(mBroadcasts, 0x2000), 1u) << "opening the menu polls";

  AnnounceTwoNodes();
  const std::string expected =
      kMenuHead + "Dimmer A (uni: 0,1,2,3 / ip: 2.0.0.10)\rRack (uni: 16,16,16,16 / ip: 2.0.0.11)\r";
  EXPECT_EQ(Menu(inst, 1024, &selected), expected);
  EXPECT_EQ(selected, 0u);

  struct Mark {
    const char *nodeName;
    uint32_t selected;
  } marks[] = {{"2.0.0.11", 3}, {"2.0.0.10", 2}, {"Rack", 3},    {"Dimmer A", 2}, {"*", 1}, {"rack", 0},
               {"Rac", 0},      {"Rack ", 0},    {"2.0.0.1", 0}, {"", 0},         {"**", 0}};
  for (const Mark &m : marks) {
    SCOPED_TRACE(m.nodeName);
    inst.SetInputText(kInNodeName, m.nodeName);
    selected = 99;
    EXPECT_EQ(Menu(inst, 1024, &selected), expected);
    EXPECT_EQ(selected, m.selected);
  }
  // A value that is not a string, or a string without text, marks nothing.
  inst.SetInputInt(kInNodeName, 5);
  EXPECT_EQ(Menu(inst, 1024, &selected), expected);
  EXPECT_EQ(selected, 0u);
  inst.SetInput(kInNodeName, corvala::CStoredValue::Text(nullptr));
  EXPECT_EQ(Menu(inst, 1024, &selected), expected);
  EXPECT_EQ(selected, 0u);
}

// Each number is the port's Port-Address: Net in the sub-switch value's high
// byte, SubSwitch in its low byte, the universe in SwOut's low nibble.
TEST_F(MenuTest, UniverseNumbersArePortAddresses) {
  // For "Net 1", 0x0102 gives 1·256 + 2·16 = 288, and SwOut 0x23 adds its low nibble 3, giving
  // 291. For the last case, Net 0xFF loses its top bit: 0x7F·256 + 15·16 + 15 = 32767.
  struct Case {
    const char *what;
    uint16_t subSwitch;
    std::vector<uint8_t> swOut;
    const char *numbers;
  } cases[] = {
      {"Dimmer A of the description", 0x0000, {0, 1, 2, 3}, "0,1,2,3"},
      {"Rack of the description", 0x0001, {0, 0, 0, 0}, "16,16,16,16"},
      {"subnet repeated in SwOut", 0x0002, {0x23, 0x20, 0x20, 0x20}, "35,32,32,32"},
      {"one output port, as Beamcatch reports universe 35", 0x0002, {0x23}, "35"},
      {"subnet only in the sub-switch", 0x0002, {0x03, 0x00, 0x0F, 0x01}, "35,32,47,33"},
      {"Net 1", 0x0102, {0x23, 0x04, 0x0F, 0x00}, "291,292,303,288"},
      {"Net 1, top subnet", 0x010F, {0xFF, 0xF0, 0x0E, 0x01}, "511,496,510,497"},
      {"highest Port-Address; the Net's top bit is not part of it", 0xFFFF, {0xFF, 0, 0, 0}, "32767,32752,32752,32752"},
  };
  CInstance &inst = NewActive();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // One node, answering with each setting in turn from the same address.
    mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, "Node", c.subSwitch, c.swOut));
    mBroadcasts.Flush(Ns().addr);
    EXPECT_EQ(Menu(inst, 1024, nullptr),
              kMenuHead + "Node (uni: " + std::string(c.numbers) + " / ip: " + Ns().peerAddr + ")\r");
  }
}

// A node that moves answers from a new address while its old entry is still
// listed: frames by name go to the new one from its first reply, and the
// menu marks the newer line.
TEST_F(MenuTest, NodeThatMovesGetsTheFramesAtItsNewAddress) {
  UdpSocket movedArtNet(false, Ns().addr2,
                        6454); // the new address's Art-Net port
  CInstance &inst = NewActive(0x10);
  mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, "Peer Rack", 1, {0, 0, 0, 0}));
  mBroadcasts.Flush(Ns().addr);
  EXPECT_EQ(Menu(inst, 1024, nullptr), kMenuHead + "Peer Rack (uni: 16,16,16,16 / ip: " + Ns().peerAddr + ")\r");
  inst.SetInputText(kInNodeName, "Peer Rack");
  // Drains broadcast frames so that the next frame is known to go by unicast to the named node.
  Frames(mBroadcasts);
  inst.SetInputText(kInRawDMX, "01");
  ASSERT_EQ(Frames(mUnicasts).size(), 1u);

  mRack.SendTo(Ns().addr, PollReply(Ns().addr2, "Peer Rack", 1, {0, 0, 0, 0}));
  mRack.Flush(Ns().addr);
  uint32_t selected = 99;
  // Both entries stay listed, the old one first. The mark, 3, falls on the newer line.
  EXPECT_EQ(Menu(inst, 1024, &selected), kMenuHead + "Peer Rack (uni: 16,16,16,16 / ip: " + Ns().peerAddr +
                                             ")\rPeer Rack (uni: 16,16,16,16 / ip: " + Ns().addr2 + ")\r");
  EXPECT_EQ(selected, 3u);
  inst.SetInputText(kInRawDMX, "02");
  auto frames = Frames(movedArtNet);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, Frame({2}));
  EXPECT_TRUE(Frames(mUnicasts, 10).empty()) << "nothing to the old address";
  EXPECT_TRUE(Frames(mBroadcasts, 10).empty());
}

TEST_F(MenuTest, SmallBuffersAreCutAndNeverOverrun) {
  CInstance &inst = NewActive();
  AnnounceTwoNodes();
  inst.SetInputText(kInNodeName, "2.0.0.11");
  uint32_t selected = 99;
  // A buffer holds one character fewer than its size, then the terminator: 8 bytes give the seven
  // characters "None\rAl". The mark is still computed from the whole list.
  EXPECT_EQ(Menu(inst, 8, &selected), "None\rAl");
  EXPECT_EQ(selected, 3u) << "the mark does not depend on what fits";
  EXPECT_EQ(Menu(inst, 1, &selected), "");
  EXPECT_EQ(Menu(inst, 0, &selected), "#") << "a buffer of 0 bytes is not written";
  EXPECT_EQ(Menu(inst, 47, &selected), kMenuHead + "Dimmer A (uni:");
  // Each node line is 39 characters including its carriage return, so the two lines add 78.
  EXPECT_EQ(Menu(inst, 1024, nullptr).size(), kMenuHead.size() + 78);
}

TEST_F(MenuTest, UnterminatedLongNameIsReadWithinItsField) {
  CInstance &inst = NewActive();
  // A 64-character name fills the reply's name field with no terminator inside it.
  AnnounceTwoNodes(std::string(64, 'L'));
  uint32_t selected = 0;
  std::string menu = Menu(inst, 1024, &selected);
  // The menu shows exactly 64 characters of name, then " (uni: ", so reading stops at the end of
  // the field.
  EXPECT_EQ(menu.substr(0, kMenuHead.size() + 64 + 7), kMenuHead + std::string(64, 'L') + " (uni: ");
  // Chosen, the line gives back the 64-character name, and it sends to that node.
  size_t end = menu.find('\r', kMenuHead.size());
  auto [result, name] = Select(inst, menu.substr(kMenuHead.size(), end - kMenuHead.size()).c_str());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(name, std::string(64, 'L'));
}

TEST_F(MenuTest, WithoutAPortOnlyTheNoConnectionLine) {
  // An interface address the namespace does not have leaves the sender without a port.
  CInstance &inst = NewActive(0, 0.0f, "10.99.0.77");
  uint32_t selected = 99;
  EXPECT_EQ(Menu(inst, 1024, &selected), "(No Internet Connection)");
  EXPECT_EQ(selected, 0u);
  // Ten bytes give the first nine characters of the status line.
  EXPECT_EQ(Menu(inst, 10, &selected), "(No Inter");
  // Another property gets an empty menu.
  inst.SetInputText(kInIntfAddr, Ns().addr.c_str());
  // A service pass after setting a real address brings the port up, so the empty menus below are
  // due to the property asked for, not a missing port.
  Service();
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
      {"All nodes on this universe", "*"},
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
  // A null line still yields empty text.
  EXPECT_EQ(Select(inst, nullptr).second, "");
  // A select for another property, or for type 2, returns 0, and Select checks that the value was
  // left alone.
  EXPECT_EQ(Select(inst, "Rack (uni: 1", 1, kInUniverse).first, 0);
  EXPECT_EQ(Select(inst, "Rack (uni: 1", 2, kInNodeName).first, 0);
}

TEST_F(MenuTest, ChosenNodeReceivesTheFrames) {
  CInstance &inst = NewActive(0x10);
  mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, "Peer Node", 0, {0, 0, 0, 0}));
  mBroadcasts.Flush(Ns().addr);
  std::string menu = Menu(inst, 1024, nullptr);
  size_t end = menu.find('\r', kMenuHead.size());
  ASSERT_NE(end, std::string::npos) << menu;
  // The first node line, as the menu printed it, is fed back as the selection, so listing and
  // parsing must agree.
  auto [result, name] = Select(inst, menu.substr(kMenuHead.size(), end - kMenuHead.size()).c_str());
  ASSERT_EQ(name, "Peer Node");
  Frames(mBroadcasts);
  inst.SetInputText(kInNodeName, name.c_str());
  inst.SetInputText(kInRawDMX, "99");
  auto frames = Frames(mUnicasts);
  ASSERT_EQ(frames.size(), 1u);
  // The frame carries the universe the instance was created with, 0x10, and goes only by unicast
  // to the chosen node.
  EXPECT_EQ(frames[0].universe, 0x10);
  EXPECT_TRUE(Frames(mBroadcasts, 10).empty());
}

} // namespace
