// The channel outputs: added, removed and renamed to follow the list, set
// from received DMX with one data_rcv per update.
#include "fixture.h"

namespace recvtest {
namespace {

using beamtest::Ns;

// Each list is sorted ascending with duplicates dropped, and "1-3-5" reads as 1-3 plus 5. Numbers
// outside 1..512 are skipped rather than wrapped, and a range is cut at 512, so "510-99999999999"
// gives three channels.
TEST_F(BeamcatchTest, ListedChannelsBecomeNamedOutputsInOrder) {
  struct Case {
    const char *mText;
    std::vector<std::string> mNames;
  };
  const std::vector<Case> cases = {
      {"10-12,15,17", {"chan 10", "chan 11", "chan 12", "chan 15", "chan 17"}},
      {"512,1", {"chan 1", "chan 512"}},
      {"1-3-5", {"chan 1", "chan 2", "chan 3", "chan 5"}},
      {"12-10", {"chan 10", "chan 11", "chan 12"}},
      {"4294967298,3", {"chan 3"}}, // 2^32 + 2 would wrap to channel 2
      {"510-99999999999", {"chan 510", "chan 511", "chan 512"}},
  };
  CInstance *inst = Start(0, Ns().addr);
  EXPECT_EQ(ChannelNames(inst), std::vector<std::string>{"chan 1"}); // the default text "1"
  for (const Case &c : cases) {
    inst->SetInputText(kInChannels, c.mText);
    EXPECT_EQ(ChannelNames(inst), c.mNames) << c.mText;
  }
  EXPECT_TRUE(AssertionTexts().empty());
}

TEST_F(BeamcatchTest, OutputsGrowAndShrinkWithTheSchemeIds) {
  CInstance *inst = Start(0, Ns().addr);
  // Five fixed outputs plus the one channel output of the default list.
  ASSERT_EQ(inst->OutputCount(), 6u);
  inst->SetInputText(kInChannels, "1-3");
  // The first channel output keeps id ot01, and each added one takes the next id after the fixed
  // outputs, so channels 2 and 3 become ot07 and ot08.
  EXPECT_EQ(ChannelIds(inst), (std::vector<std::string>{"ot01", "ot07", "ot08"}));
  EXPECT_EQ(ChannelNames(inst), (std::vector<std::string>{"chan 1", "chan 2", "chan 3"}));
  EXPECT_EQ(inst->Output(7)->mType, "int");
  inst->SetInputText(kInChannels, "1");
  EXPECT_EQ(ChannelIds(inst), std::vector<std::string>{"ot01"});

  inst->SetInputText(kInChannels, "1-200");
  // 205 = 5 fixed outputs + 200 channels. Output 100 is the 95th channel and the first id past
  // ot99.
  ASSERT_EQ(inst->OutputCount(), 205u);
  EXPECT_EQ(inst->Output(99)->mId, "ot99");
  EXPECT_EQ(inst->Output(100)->mId, "otAA");
  EXPECT_EQ(inst->Output(100)->mDisplayName, "chan 95");
  EXPECT_EQ(inst->Output(205)->mId, "otEB");

  inst->SetInputText(kInChannels, "1-512");
  ASSERT_EQ(inst->OutputCount(), 517u);
  EXPECT_EQ(inst->Output(517)->mId, "otQB");
  EXPECT_EQ(inst->Output(517)->mDisplayName, "chan 512");
  inst->SetInputText(kInChannels, "512,1");
  EXPECT_EQ(ChannelNames(inst), (std::vector<std::string>{"chan 1", "chan 512"}));
  // Shrinking keeps the first outputs' ids, so outputs are removed from the end of the list.
  EXPECT_EQ(ChannelIds(inst), (std::vector<std::string>{"ot01", "ot07"}));

  // The whole universe shows up on the outputs.
  Service();
  // Levels are i * 7 truncated to a byte; e.g. i = 40 gives 280, stored as 24. This exercises
  // every channel with differing values.
  std::vector<uint8_t> frame(512);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7);
  // The list is set to all 512 channels before the frame arrives, so every output exists when the
  // frame is shown.
  inst->SetInputText(kInChannels, "1-512");
  Send(0, frame);
  Deliver();
  std::vector<int32_t> want(frame.begin(), frame.end());
  EXPECT_EQ(ChannelLevels(inst), want);
  EXPECT_TRUE(AssertionTexts().empty());
}

TEST_F(BeamcatchTest, EmptyListKeepsOneUnsetOutputAndALaterListGetsOnePerChannel) {
  CInstance *inst = Start(2, Ns().addr, "1-3");
  Service();
  // Each of these texts holds no usable channel. Setting "1-3" first makes each case shrink from
  // three outputs to one output named chan_0.
  for (const char *empty : {"", "0", "abc", "513-600"}) {
    inst->SetInputText(kInChannels, "1-3");
    inst->SetInputText(kInChannels, empty);
    EXPECT_EQ(ChannelIds(inst), std::vector<std::string>{"ot01"}) << empty;
    EXPECT_EQ(ChannelNames(inst), std::vector<std::string>{"chan_0"}) << empty;
  }
  // data_rcv still fires, but the single placeholder output is never set by received DMX.
  uint32_t before = inst->Output(kOutChan0)->mSetCount;
  Send(2, {50, 60, 70, 80, 90, 100});
  Deliver();
  EXPECT_EQ(Fired(inst), 1u);
  EXPECT_EQ(inst->Output(kOutChan0)->mSetCount, before);

  // The next real list grows from the placeholder again, reusing ot01 and then ot07 and ot08. From
  // a six-byte frame, channels 4-6 take 80, 90 and 100.
  inst->SetInputText(kInChannels, "4-6");
  EXPECT_EQ(ChannelIds(inst), (std::vector<std::string>{"ot01", "ot07", "ot08"}));
  EXPECT_EQ(ChannelNames(inst), (std::vector<std::string>{"chan 4", "chan 5", "chan 6"}));
  Send(2, {50, 60, 70, 80, 90, 100});
  Deliver();
  EXPECT_EQ(ChannelLevels(inst), (std::vector<int32_t>{80, 90, 100}));
  EXPECT_TRUE(AssertionTexts().empty());
}

TEST_F(BeamcatchTest, RelabelledOutputsKeepTheirLevelsUntilTheNextPacket) {
  CInstance *inst = Start(0, Ns().addr, "1,2");
  Service();
  Send(0, {11, 22, 33});
  Deliver();
  ASSERT_EQ(ChannelLevels(inst), (std::vector<int32_t>{11, 22}));
  // Relabelling copies no levels: the outputs now named chan 2 and chan 3 still hold 11 and 22.
  inst->SetInputText(kInChannels, "2,3");
  EXPECT_EQ(ChannelNames(inst), (std::vector<std::string>{"chan 2", "chan 3"}));
  EXPECT_EQ(ChannelLevels(inst), (std::vector<int32_t>{11, 22}));
  Service(3); // the frame is not new: nothing is set again
  EXPECT_EQ(ChannelLevels(inst), (std::vector<int32_t>{11, 22}));
  Send(0, {11, 22, 33});
  Deliver();
  EXPECT_EQ(ChannelLevels(inst), (std::vector<int32_t>{22, 33}));
  EXPECT_EQ(Fired(inst), 2u);
}

TEST_F(BeamcatchTest, PacketsBetweenTwoMessagesGiveOneTriggerWithTheLastLevels) {
  CInstance *inst = Start(9, Ns().addr, "1-4");
  Service();
  Service(20);
  EXPECT_EQ(Fired(inst), 0u); // no data, no trigger
  EXPECT_EQ(inst->Output(kOutChan0)->mSetCount, 0u);

  // Three frames arrive before one service message reads them. Channels 1-2 take 3 from the last
  // frame, channels 3-4 keep 2 from the second, and the first output is set only once.
  Send(9, {1, 1, 1, 1});
  Send(9, {2, 2, 2, 2});
  Send(9, {3, 3}); // a shorter frame leaves channels 3 and 4 as they were
  Deliver();
  EXPECT_EQ(Fired(inst), 1u);
  EXPECT_EQ(ChannelLevels(inst), (std::vector<int32_t>{3, 3, 2, 2}));
  EXPECT_EQ(inst->Output(kOutChan0)->mSetCount, 1u);

  Service(20);
  EXPECT_EQ(Fired(inst), 1u);
  // Every listed channel is set again on an update, changed or not.
  Send(9, {3, 3, 2, 2});
  Deliver();
  EXPECT_EQ(Fired(inst), 2u);
  // kOutChan0 + 3 is channel 4. It is set twice although its level of 2 never changed.
  EXPECT_EQ(inst->Output(kOutChan0 + 3)->mSetCount, 2u);
}

TEST_F(BeamcatchTest, RefusedAddsAndRemovesAreReportedAndTheRestCarriesOn) {
  CInstance *inst = Start(1, Ns().addr, "1");
  Service();
  // A nonzero mPropertyChangeError makes the host refuse adds and removes. Going from one channel
  // to three gives two refused adds and two reports, and the list stays at chan 1.
  mHost.mPropertyChangeError = -108;
  inst->SetInputText(kInChannels, "1-3");
  EXPECT_EQ(AssertionTexts(), (std::vector<std::string>{"err == noErr", "err == noErr"}));
  EXPECT_EQ(ChannelNames(inst), std::vector<std::string>{"chan 1"});

  mHost.mPropertyChangeError = 0;
  inst->SetInputText(kInChannels, "1-3");
  EXPECT_EQ(ChannelNames(inst), (std::vector<std::string>{"chan 1", "chan 2", "chan 3"}));

  mHost.mPropertyChangeError = -108;
  // Both removes are refused, which gives four reports in all. Only the first output is relabelled
  // chan 3, and the two leftovers keep their old names.
  inst->SetInputText(kInChannels, "3");
  EXPECT_EQ(AssertionTexts().size(), 4u);
  EXPECT_EQ(ChannelNames(inst), (std::vector<std::string>{"chan 3", "chan 2", "chan 3"}));
  Send(1, {4, 5, 6});
  Deliver();
  // The first output now follows channel 3, so the frame's third byte, 6, lands there.
  EXPECT_EQ(Int(inst, kOutChan0), 6);
  EXPECT_EQ(Fired(inst), 1u);

  mHost.mPropertyChangeError = 0;
  // With removes allowed again, the leftovers go and no new report is added.
  inst->SetInputText(kInChannels, "2");
  EXPECT_EQ(ChannelNames(inst), std::vector<std::string>{"chan 2"});
  EXPECT_EQ(AssertionTexts().size(), 4u);
}

TEST_F(BeamcatchTest, ChannelsValueWithoutTextIsReportedAndChangesNothing) {
  CInstance *inst = Start(1, Ns().addr, "5,6");
  // Each text-less value gives one report and leaves the list as it was, so there are three
  // reports, one per entry of kValuesWithoutText.
  for (auto noText : kValuesWithoutText) {
    inst->SetInput(kInChannels, noText());
    EXPECT_EQ(ChannelNames(inst), (std::vector<std::string>{"chan 5", "chan 6"}));
  }
  EXPECT_EQ(AssertionTexts(), std::vector<std::string>(std::size(kValuesWithoutText), "inNewValue->u.str != NULL"));
  Service();
  // Channels 5 and 6 are the fifth and sixth bytes of the frame.
  Send(1, {0, 0, 0, 0, 55, 66});
  Deliver();
  EXPECT_EQ(ChannelLevels(inst), (std::vector<int32_t>{55, 66}));
}

} // namespace
} // namespace recvtest
