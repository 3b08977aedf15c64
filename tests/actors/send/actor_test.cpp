// Beamcast through the stand-in host: identity, outputs, update periods, the
// raw_dmx text, the rate limit, discovery polls and port sharing, with the
// datagrams caught at plain sockets in the peer namespace.
#include "fixture.h"
#include "support/actor_strings.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using namespace beamtest;
using corvala::CInstance;

TEST_F(SendActorTest, IdentityPropertiesAndHelp) {
  const ActorInfo &id = mPlugin->Identity();
  EXPECT_EQ(id.mActorClass, 0x636F6D6Du);
  EXPECT_EQ(id.mActorID, 0x414E534Eu);
  EXPECT_EQ(id.mHostWord, 256u);
  EXPECT_STREQ(id.mActorName, "Beamcast");
  EXPECT_NE(id.mPropertyGetPopupMenuInfo, nullptr);
  EXPECT_NE(id.mPropertyPopupMenuSelect, nullptr);
  EXPECT_EQ(mPlugin->DefinitionString(), hosttest::kSenderDefinition);

  CInstance &inst = NewActive();
  EXPECT_EQ(inst.InputCount(), 6u);
  EXPECT_EQ(inst.OutputCount(), 4u);
  EXPECT_EQ(inst.Output(kOutSubnet)->mId, "ansn");
  EXPECT_EQ(inst.Output(kOutUniverse)->mId, "anpt");
  EXPECT_EQ(inst.Help(0, 0).rfind("Sends DMX channel data to an ArtNet DMX receiver.", 0), 0u);
  EXPECT_EQ(inst.Help(1, kInUpdate).rfind("The maximum frequency at which", 0), 0u);
  EXPECT_EQ(inst.Help(1, kInSync).rfind("Turn this on to send an ArtSync packet", 0), 0u);
  EXPECT_EQ(inst.Help(2, kOutUniverse),
            "The Art Net universe on which DMX data will be sent. This is the lower four bits of the value "
            "given by the 'universe' input property.");
  EXPECT_EQ(inst.Help(2, kOutReady, 10), "An output");
  EXPECT_TRUE(mHost.Assertions().empty());
}

TEST_F(SendActorTest, OutputsFollowTheBindingAndWaitForTheRebuild) {
  std::vector<uint16_t> order;
  mHost.mOnOutput = [&](CInstance &, uint16_t index1) { order.push_back(index1); };
  CInstance &inst = NewActive(18);
  // Bound by the raw_dmx value of the activation, outputs in their order.
  EXPECT_EQ(order, (std::vector<uint16_t>{kOutIntfAddr, kOutReady, kOutSubnet, kOutUniverse}));
  EXPECT_EQ(inst.Output(kOutReady)->mValue.Int(), 1);
  EXPECT_EQ(inst.Output(kOutIntfAddr)->mValue.Text(), Ns().addr);
  EXPECT_EQ(inst.Output(kOutSubnet)->mValue.Int(), 1);
  EXPECT_EQ(inst.Output(kOutUniverse)->mValue.Int(), 2);
  ASSERT_EQ(Frames(mBroadcasts).size(), 1u);

  // A new universe drops the port at once; the rest waits for the service
  // message.
  order.clear();
  inst.SetInputInt(kInUniverse, 255);
  EXPECT_EQ(order, std::vector<uint16_t>{kOutIntfAddr});
  EXPECT_EQ(inst.Output(kOutIntfAddr)->mValue.Text(), "");
  EXPECT_EQ(inst.Output(kOutReady)->mValue.Int(), 1);
  EXPECT_EQ(inst.Output(kOutSubnet)->mValue.Int(), 1);
  Service();
  EXPECT_EQ(inst.Output(kOutIntfAddr)->mValue.Text(), Ns().addr);
  EXPECT_EQ(inst.Output(kOutSubnet)->mValue.Int(), 15);
  EXPECT_EQ(inst.Output(kOutUniverse)->mValue.Int(), 15);
  // Not resent on the new universe; the next value goes there.
  EXPECT_TRUE(Frames(mBroadcasts).empty());
  inst.SetInputText(kInRawDMX, "01");
  auto frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].universe, 255);

  // A node_name change neither rebinds nor sends.
  order.clear();
  inst.SetInputText(kInNodeName, "Somebody");
  Service();
  EXPECT_TRUE(order.empty());

  // An interface the namespace lacks: no port, ready off, not retried.
  inst.SetInputText(kInIntfAddr, "10.99.0.77");
  Service();
  EXPECT_EQ(inst.Output(kOutReady)->mValue.Int(), 0);
  EXPECT_EQ(inst.Output(kOutIntfAddr)->mValue.Text(), "");
  order.clear();
  Service();
  EXPECT_TRUE(order.empty());
  inst.SetInputText(kInIntfAddr, ""); // the node picks its interface
  Service();
  EXPECT_EQ(inst.Output(kOutReady)->mValue.Int(), 1);
  EXPECT_FALSE(inst.Output(kOutIntfAddr)->mValue.Text().empty());
  EXPECT_TRUE(mHost.Assertions().empty());
}

TEST_F(SendActorTest, UpdateFrequencyBecomesThePeriod) {
  constexpr uint32_t kNever = std::numeric_limits<uint32_t>::max();
  struct Case {
    float update;
    uint32_t period; // 0: no limit
  } cases[] = {
      {0.0f, 0},
      {60.0f, 16},
      {999.0f, 1},
      {0.5f, 2000},
      {-5.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::infinity(), 0},
      {1e-10f, kNever},
      {std::numeric_limits<float>::denorm_min(), kNever},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "update " << c.update);
    At(500000);
    CInstance &inst = NewActive(1, 0.0f); // sends its first frame now
    ASSERT_EQ(Frames(mBroadcasts).size(), 1u);
    inst.SetInputFloat(kInUpdate, c.update);
    inst.SetInputText(kInRawDMX, "AA");
    if (c.period == 0) {
      inst.SetInputText(kInRawDMX, "BB");
      EXPECT_EQ(Frames(mBroadcasts).size(), 2u);
    } else if (c.period == kNever) {
      mClock.Advance(0x80000000u);
      Service();
      EXPECT_TRUE(Frames(mBroadcasts).empty());
    } else {
      mClock.Advance(c.period - 1);
      Service();
      EXPECT_TRUE(Frames(mBroadcasts).empty());
      mClock.Advance(1);
      Service();
      auto frames = Frames(mBroadcasts);
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0].data[0], 0xAA);
    }
    mHost.Dispose(inst);
  }
}

TEST_F(SendActorTest, RawDmxText) {
  struct Case {
    std::string text;
    bool sent;
    std::vector<uint8_t> head; // the frame sent, zero-padded to 512
  } cases[] = {
      {"1080FF", true, {16, 128, 255}},
      {"", true, {}},
      {"ff0aFf", true, {255, 10, 255}},
      {"1080F", false, {}},
      {"10 80", false, {}},
      {"1", false, {}},
      {"0g", false, {}},
      {std::string(1024, '7'), true, std::vector<uint8_t>(512, 0x77)},
      {std::string(1026, '7'), false, {}},
      {std::string(100000, 'e'), false, {}},
      {std::string("12\xff\x80", 4), false, {}},
  };
  CInstance &inst = NewActive(3);
  Frames(mBroadcasts);
  for (const Case &c : cases) {
    SCOPED_TRACE("raw_dmx of " + std::to_string(c.text.size()) + " characters: " + c.text.substr(0, 12));
    inst.SetInputText(kInRawDMX, c.text.c_str());
    auto frames = Frames(mBroadcasts, c.sent ? 30 : 10);
    ASSERT_EQ(frames.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(frames[0].universe, 3);
      EXPECT_EQ(frames[0].data, Frame(c.head));
    }
  }
  // A string value without text, or a number (never a pointer), counts as
  // empty.
  inst.SetInputText(kInRawDMX, "01");
  inst.SetInput(kInRawDMX, corvala::CStoredValue::Text(nullptr));
  inst.SetInputText(kInRawDMX, "01");
  inst.SetInputInt(kInRawDMX, 0x41);
  auto frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[1].data, Frame({}));
  EXPECT_EQ(frames[3].data, Frame({}));
  EXPECT_TRUE(mUnicasts.Drain(10).empty());
}

TEST_F(SendActorTest, BadTextKeepsWhatItConvertedForTheNextSend) {
  At(200000);
  CInstance &inst = NewActive(0, 10.0f); // first frame at 200000
  Frames(mBroadcasts);
  inst.SetInputText(kInRawDMX, "0102"); // deferred
  inst.SetInputText(kInRawDMX,
                    "10 80");                                   // sends nothing, but slot 1 now holds 0x10
  inst.SetInputText(kInRawDMX, std::string(1026, '3').c_str()); // 512 pairs converted, then refused
  inst.SetInputText(kInRawDMX, "AB");                           // replaces the pending frame whole
  inst.SetInputText(kInRawDMX, "CDE");                          // odd: slot 1 becomes 0xCD
  At(200100);
  Service();
  auto frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, Frame({0xCD}));

  inst.SetInputText(kInRawDMX, std::string(1026, '3').c_str());
  At(200200);
  Service();
  frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 0u) << "nothing was pending";
  inst.SetInputText(kInRawDMX, "zz");
  At(200300);
  inst.SetInputText(kInRawDMX, "44");
  frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, Frame({0x44}));
}

TEST_F(SendActorTest, RateLimitSendsTheNewestFrameOnce) {
  At(300000);
  CInstance &inst = NewActive(0, 10.0f);
  Frames(mBroadcasts);
  At(300200); // the last send is more than 100 ms back
  inst.SetInputText(kInRawDMX, "01");
  At(300230);
  inst.SetInputText(kInRawDMX, "02");
  At(300260);
  inst.SetInputText(kInRawDMX, "03");
  auto frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data[0], 1);
  for (uint32_t t : {300270u, 300290u, 300299u}) {
    At(t);
    Service();
  }
  EXPECT_TRUE(Frames(mBroadcasts).empty());
  At(300300);
  Service();
  At(300301);
  Service();
  At(300500);
  Service();
  frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, Frame({3}));
}

TEST_F(SendActorTest, ValuesWithoutAPortAreLost) {
  CInstance &inst = NewActive(0, 0.0f, "10.99.0.77");
  EXPECT_EQ(inst.Output(kOutReady)->mValue.Int(), 0);
  inst.SetInputText(kInRawDMX, "55");
  Service();
  inst.SetInputText(kInIntfAddr, Ns().addr.c_str());
  Service();
  Service();
  EXPECT_EQ(inst.Output(kOutReady)->mValue.Int(), 1);
  EXPECT_TRUE(Frames(mBroadcasts).empty());
  inst.SetInputText(kInRawDMX, "66");
  auto frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, Frame({0x66}));
}

TEST_F(SendActorTest, DiscoveryPollsEvery500MsAcrossTheClockWrap) {
  struct Step {
    uint32_t now;
    size_t polls;
  };
  // Activated shortly before the wrap, the next poll falls due at
  // 0xFFFFFFE8; a plain comparison would stop polling once the clock wraps.
  const Step steps[] = {
      {0xFFFFFC00u, 1}, {0xFFFFFDF3u, 0}, {0xFFFFFDF4u, 1}, {0xFFFFFFE7u, 0}, {0x00000010u, 1},
      {0x00000203u, 0}, {0x00000204u, 1}, {0x00000205u, 0}, {0x000003F8u, 1}, {0x000003F9u, 0},
  };
  At(steps[0].now);
  CInstance &inst = NewActive(0, 0.0f);
  ASSERT_EQ(inst.Output(kOutReady)->mValue.Int(), 1);
  Count(mBroadcasts, 0x2000);
  for (const Step &s : steps) {
    SCOPED_TRACE(testing::Message() << "at " << std::hex << s.now);
    At(s.now);
    Service();
    EXPECT_EQ(Count(mBroadcasts, 0x2000, 10), s.polls);
  }
}

TEST_F(SendActorTest, NamedAndAddressedSending) {
  CInstance &inst = NewActive(0x21);
  Frames(mBroadcasts);
  // The first service message polls; the peer answers as an Art-Net node would.
  Service();
  ASSERT_EQ(Count(mBroadcasts, 0x2000), 1u);
  mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, "Stage Left", 0, {1, 0, 0, 0}));
  mBroadcasts.Flush(Ns().addr);
  mClock.Advance(500);
  Service();

  inst.SetInputText(kInNodeName, "Stage Left");
  inst.SetInputText(kInRawDMX, "C0");
  auto frames = Frames(mUnicasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].universe, 0x21);
  EXPECT_EQ(frames[0].data, Frame({0xC0}));
  EXPECT_TRUE(Frames(mBroadcasts, 10).empty());

  // A name nobody has, or one that differs in case: nothing at all.
  for (const char *name : {"Nobody", "stage left", "Stage Left ", "10.99.0.2 (x)"}) {
    SCOPED_TRACE(name);
    inst.SetInputText(kInNodeName, name);
    inst.SetInputText(kInRawDMX, "C1");
    EXPECT_TRUE(Frames(mUnicasts, 10).empty());
    EXPECT_TRUE(Frames(mBroadcasts, 10).empty());
  }

  // A typed address reaches that address alone, discovered or not.
  inst.SetInputText(kInNodeName, Ns().peerAddr.c_str());
  inst.SetInputText(kInRawDMX, "C2");
  frames = Frames(mUnicasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data[0], 0xC2);
  EXPECT_TRUE(Frames(mBroadcasts, 10).empty());

  // Cleared: the broadcast again.
  inst.SetInputText(kInNodeName, "");
  inst.SetInputText(kInRawDMX, "C3");
  frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data[0], 0xC3);
  EXPECT_TRUE(Frames(mUnicasts, 10).empty());
}

// The universe input is the 15-bit Port-Address: 300 goes out as Net 1
// (byte 15) and SubUni 0x2C (byte 14); values outside 0..32767 take the
// nearest end instead of wrapping onto another universe.
TEST_F(SendActorTest, UniverseInputIsThePortAddressOfTheFrames) {
  const struct {
    int32_t input;
    uint16_t portAddress;
    int32_t subnet, universe;
  } cases[] = {{300, 0x012C, 2, 12}, {255, 0x00FF, 15, 15},     {256, 0x0100, 0, 0},     {32767, 0x7FFF, 15, 15},
               {-5, 0x0000, 0, 0},   {INT32_MIN, 0x0000, 0, 0}, {32768, 0x7FFF, 15, 15}, {65536 + 300, 0x7FFF, 15, 15}};
  CInstance &inst = NewActive(0);
  Frames(mBroadcasts);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    inst.SetInputInt(kInUniverse, c.input);
    Service();
    EXPECT_EQ(inst.Output(kOutReady)->mValue.Int(), 1);
    EXPECT_EQ(inst.Output(kOutSubnet)->mValue.Int(), c.subnet);
    EXPECT_EQ(inst.Output(kOutUniverse)->mValue.Int(), c.universe);
    Frames(mBroadcasts, 20);
    inst.SetInputText(kInRawDMX, "2C");
    auto frames = Frames(mBroadcasts);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].universe, c.portAddress) << "byte 14 SubUni, byte 15 Net";
    EXPECT_EQ(frames[0].data, Frame({0x2C}));
  }
  EXPECT_TRUE(mHost.Assertions().empty());
}

// Instances on one universe share a slot; beyond four universes of a
// sub-net another page opens. Eighteen instances on Net 1, sub-nets 0 and
// 1: all ready, each frame on the wire with its own Port-Address.
TEST_F(SendActorTest, EveryInstanceIsReadyWhateverTheNumberOfUniverses) {
  std::vector<CInstance *> insts;
  for (int universe = 0x100; universe < 0x112; ++universe) insts.push_back(&NewActive(universe));
  CInstance &sharing = NewActive(0x100);
  EXPECT_EQ(sharing.Output(kOutReady)->mValue.Int(), 1);
  for (CInstance *inst : insts) {
    EXPECT_EQ(inst->Output(kOutReady)->mValue.Int(), 1);
    EXPECT_EQ(inst->Output(kOutIntfAddr)->mValue.Text(), Ns().addr);
  }
  Frames(mBroadcasts);
  char text[8];
  for (size_t i = 0; i < insts.size(); ++i) {
    std::snprintf(text, sizeof text, "%02X", unsigned(i));
    insts[i]->SetInputText(kInRawDMX, text);
  }
  auto frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), insts.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].universe, 0x100 + i);
    EXPECT_EQ(frames[i].data, Frame({uint8_t(i)}));
  }
  EXPECT_TRUE(mHost.Assertions().empty());
}

TEST_F(SendActorTest, ASecondActivationGivesBackReceiverAndPort) {
  std::vector<CInstance *> insts;
  for (int universe : {0x50, 0x51, 0x52, 0x53}) insts.push_back(&NewActive(universe));
  CInstance &first = *insts[0];
  {
    corvala::CHost::CCallScope scope(mHost);
    first.Info().mActivateActor(&mHost.Parameters(), &first.Info(), 1);
  }
  ASSERT_EQ(mHost.Assertions().size(), 1u);
  EXPECT_EQ(mHost.Assertions()[0].mExpression, "info->mMessageReceiver == nil");
  EXPECT_EQ(mHost.Assertions()[0].mModule, "Beamcast");
  EXPECT_EQ(mHost.ReceiverCount(), 4u);
  EXPECT_EQ(first.Output(kOutIntfAddr)->mValue.Text(), "");
  // The slot of universe 0x50 is free again for another universe of the subnet.
  CInstance &fifth = NewActive(0x54);
  EXPECT_EQ(fifth.Output(kOutReady)->mValue.Int(), 1);
  Service();
  EXPECT_EQ(first.Output(kOutReady)->mValue.Int(), 1) << "bound again, on universe 0 after the reset";
  EXPECT_EQ(first.Output(kOutSubnet)->mValue.Int(), 0);
}

TEST_F(SendActorTest, LastDisposeEndsTheManagerAndANewInstanceStartsAfresh) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CInstance &a = NewActive(5);
    CInstance &b = NewActive(5);
    EXPECT_EQ(b.Output(kOutReady)->mValue.Int(), 1);
    mHost.Dispose(a);
    b.SetInputText(kInRawDMX, "05");
    mHost.Dispose(b);
    auto frames = Frames(mBroadcasts);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].data[0], 5);
  }
  // A new activation binds again and sends the input's current text.
  CInstance &c = NewActive(6);
  c.SetInputText(kInRawDMX, "0707");
  mHost.Deactivate(c);
  EXPECT_EQ(c.Output(kOutIntfAddr)->mValue.Text(), "");
  mHost.Activate(c);
  auto frames = Frames(mBroadcasts);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].data, Frame({7, 7}));
  EXPECT_EQ(c.Output(kOutIntfAddr)->mValue.Text(), Ns().addr);
  EXPECT_TRUE(mHost.Assertions().empty());
}

} // namespace
