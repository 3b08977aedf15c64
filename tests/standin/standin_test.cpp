// The stand-in host driving the probe plug-in through every service.
#include "standin/host.h"
#include "standin/plugin_library.h"
#include "standin/service_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvala;

// Indexes are 1-based positions in the probe's table, in table order. The probe has eight outputs,
// so index 9 is the first output added at run time.
enum : uint16_t { kInCommand = 1, kInLevel, kInRate, kInEnabled, kInText };
enum : uint16_t { kOutActive = 1, kOutText, kOutLevel, kOutTicks, kOutNow, kOutCount, kOutFired, kOutChan0 };
constexpr uint16_t kProbeOutputs = 8;

class StandinHost : public testing::Test {
protected:
  void SetUp() override {
    CLoadError error;
    // Each test loads the probe into its own host. ASSERT_NE stops the test from running with a
    // null plug-in.
    mPlugin = mHost.Load(PROBE_PLUGIN, &error);
    ASSERT_NE(mPlugin, nullptr) << error.mReason;
  }

  // Hooks set by a test capture its locals; the host's teardown must not call them.
  void TearDown() override {
    mHost.mOnOutput = nullptr;
    mHost.mOnAssertion = nullptr;
  }

  // Returns an instance that is already activated, so every input has already been delivered to
  // it.
  CInstance &NewActive() {
    CInstance *inst = mHost.CreateInstance(*mPlugin);
    mHost.Activate(*inst);
    return *inst;
  }

  std::vector<std::string> DisplayNames(const CInstance &inst) {
    std::vector<std::string> names;
    // Outputs run from 1 to OutputCount, so position i of the result holds output i + 1.
    for (uint16_t i = 1; i <= inst.OutputCount(); ++i) names.push_back(inst.Output(i)->mDisplayName);
    return names;
  }

  // Nothing left behind, nothing refused, nothing reported.
  void ExpectCleanShutdown() {
    // Shutdown runs before the checks, so anything the test's instances left behind is counted
    // only after teardown has had its chance to release it.
    mHost.Shutdown();
    EXPECT_EQ(mHost.Notes(), std::vector<std::string>{});
    EXPECT_EQ(mHost.LiveAllocations(), 0u);
    EXPECT_EQ(mHost.LiveStringValues(), 0u);
    EXPECT_EQ(mHost.ReceiverCount(), 0u);
  }

  // The clock starts at 1000 ms and moves only when a test advances or sets it. It is declared
  // before mHost, so it is constructed before the host that is given it and destroyed after it.
  CManualClock mClock{1000};
  CHost mHost{mClock};
  CPlugin *mPlugin = nullptr;
};

TEST_F(StandinHost, LoadReadsIdentityAndTable) {
  EXPECT_EQ(mPlugin->Name(), "HostProbe");
  EXPECT_EQ(mPlugin->Identity().mActorClass, FourCharCode("comm"));
  EXPECT_EQ(mPlugin->Identity().mActorID, FourCharCode("HPrb"));
  EXPECT_EQ(mPlugin->Identity().mHostWord, 256u);
  ASSERT_EQ(mPlugin->Properties().mInputs.size(), 5u);
  ASSERT_EQ(mPlugin->Properties().mOutputs.size(), kProbeOutputs);
  // The fifth input, "text", carries three fields beyond its initial value.
  EXPECT_EQ(mPlugin->Properties().mInputs[4].mExtra, (std::vector<std::string>{"*", "*", "1"}));
}

TEST_F(StandinHost, ActivationDeliversEveryInputAndRegistersTheReceiver) {
  CInstance *inst = mHost.CreateInstance(*mPlugin);
  ASSERT_NE(inst->Info().mActorDataPtr, nullptr);
  // The only allocation is the actor's data record. No assertions means the probe found that
  // record zeroed.
  EXPECT_EQ(mHost.LiveAllocations(), 1u);
  EXPECT_TRUE(mHost.Assertions().empty()) << "memory not cleared?";
  EXPECT_EQ(inst->Output(kOutLevel)->mSetCount, 0u); // inputs wait for activation

  // The two rounds show that every activation delivers the inputs again. Level's set count rises
  // by one each time, and each deactivation removes the receiver and turns active off.
  for (int round = 0; round < 2; ++round) {
    mHost.Activate(*inst);
    EXPECT_EQ(mHost.ReceiverCount(), 1u);
    EXPECT_EQ(inst->Output(kOutActive)->mValue.Int(), 1);
    EXPECT_EQ(inst->Output(kOutLevel)->mValue.Int(), 7);                // initial value of "level"
    EXPECT_EQ(inst->Output(kOutText)->mValue.Text(), "probe");          // initial value of "text"
    EXPECT_EQ(inst->Output(kOutLevel)->mSetCount, uint32_t(round + 1)); // once per activation
    mHost.Deactivate(*inst);
    EXPECT_EQ(mHost.ReceiverCount(), 0u);
    EXPECT_EQ(inst->Output(kOutActive)->mValue.Int(), 0);
  }
  // While the instance is inactive, level stays 7. The stored 99 arrives only with the next
  // activation.
  inst->SetInputInt(kInLevel, 99); // inactive: kept for the next activation
  EXPECT_EQ(inst->Output(kOutLevel)->mValue.Int(), 7);
  mHost.Activate(*inst);
  EXPECT_EQ(inst->Output(kOutLevel)->mValue.Int(), 99);
  inst->SetInputInt(kInLevel, 12);
  EXPECT_EQ(inst->Output(kOutLevel)->mValue.Int(), 12);
  // Dispose on an active instance removes its receiver and frees its record without a separate
  // Deactivate.
  mHost.Dispose(*inst);
  EXPECT_EQ(mHost.ReceiverCount(), 0u);
  EXPECT_EQ(mHost.LiveAllocations(), 0u);
  ExpectCleanShutdown();
}

TEST_F(StandinHost, AddedOutputsTakeTheNextIndexAndCanBeCountedRenamedRemoved) {
  CInstance &inst = NewActive();
  // The count output changes only on a "count" command. So two adds leave it at 8 until the next
  // count reports 10. Removing 9 moves chan_2 down from 10 to 9. Adding chan_3 then puts it at 10,
  // and "remove 10" takes it away again.
  struct Step {
    const char *mCommand;
    uint32_t mCount;                // "count" output afterwards
    std::vector<std::string> mTail; // display names from chan_0 on
  } steps[] = {
      {"count", 8, {"chan_0"}},
      {"add chan_1", 8, {"chan_0", "chan_1"}},
      {"add chan_2", 8, {"chan_0", "chan_1", "chan_2"}},
      {"count", 10, {"chan_0", "chan_1", "chan_2"}},
      {"rename 9 chan_10", 10, {"chan_0", "chan_10", "chan_2"}},
      {"remove 9", 10, {"chan_0", "chan_2"}},
      {"count", 9, {"chan_0", "chan_2"}},
      {"add chan_3", 9, {"chan_0", "chan_2", "chan_3"}},
      {"remove 10", 9, {"chan_0", "chan_2"}},
      {"count", 9, {"chan_0", "chan_2"}},
  };
  for (const Step &s : steps) {
    inst.SetInputText(kInCommand, s.mCommand);
    std::vector<std::string> names = DisplayNames(inst);
    // kOutChan0 - 1 turns index 8 into vector offset 7, dropping the seven fixed outputs.
    std::vector<std::string> tail(names.begin() + (kOutChan0 - 1), names.end());
    EXPECT_EQ(tail, s.mTail) << s.mCommand;
    EXPECT_EQ(inst.Output(kOutCount)->mValue.Int(), int32_t(s.mCount)) << s.mCommand;
  }
  // Added outputs keep the id they were added with and take the template's type.
  const COutput *added = inst.Output(kOutChan0 + 1);
  EXPECT_EQ(added->mId, "ot03");
  EXPECT_EQ(added->mType, "int");
  EXPECT_EQ(added->mValue.Int(), 0);
  // An added output is set like any other.
  inst.SetInputText(kInCommand, "set 9 200");
  EXPECT_EQ(inst.Output(9)->mValue.Int(), 200);
  EXPECT_TRUE(mHost.Assertions().empty());
  ExpectCleanShutdown();
}

TEST_F(StandinHost, RefusedRequestsComeBackAsErrorsTheActorReports) {
  CInstance &inst = NewActive();
  // Each command is one the probe is refused for or rejects. The host records an assertion
  // carrying the expression text the probe reports and the module name.
  struct Case {
    const char *mCommand;
    const char *mExpression;
  } cases[] = {
      {"remove 0", "err == noErr"}, {"remove 9", "err == noErr"}, {"set 9 1", "err == noErr"},
      {"set 0 1", "err == noErr"},  {"assert", "probe != NULL"},  {"jump", "known command"},
  };
  for (const Case &c : cases) {
    size_t before = mHost.Assertions().size();
    inst.SetInputText(kInCommand, c.mCommand);
    ASSERT_EQ(mHost.Assertions().size(), before + 1) << c.mCommand;
    EXPECT_EQ(mHost.Assertions().back().mExpression, c.mExpression) << c.mCommand;
    EXPECT_EQ(mHost.Assertions().back().mModule, "HostProbe");
  }
  EXPECT_EQ(mHost.Assertions()[4].mLine, 4242);
  // None of the refused requests changed the outputs.
  EXPECT_EQ(inst.OutputCount(), kProbeOutputs);
  inst.SetInputText(kInCommand, "rename 42 x");
  // The refused rename adds a note. Because of that note, this test does not end with
  // ExpectCleanShutdown.
  EXPECT_EQ(mHost.Notes().size(), 1u); // renaming nothing is refused, not a crash
}

TEST_F(StandinHost, TriggersFireOnEverySetOtherOutputsDoNot) {
  CInstance &inst = NewActive();
  for (int i = 0; i < 3; ++i) inst.SetInputText(kInCommand, "fire");
  EXPECT_EQ(inst.Output(kOutFired)->mFireCount, 3u);
  inst.SetInputText(kInCommand, "set 3 5");
  EXPECT_EQ(inst.Output(kOutLevel)->mFireCount, 0u);
  // Two sets, one at activation and one from "set 3 5", but no fires, because level is not a
  // trigger.
  EXPECT_EQ(inst.Output(kOutLevel)->mSetCount, 2u); // activation, then the set

  std::vector<uint16_t> seen;
  // The hook sees every output set. A "fire" command sets only the fired output, index 7.
  mHost.mOnOutput = [&](CInstance &, uint16_t index1) { seen.push_back(index1); };
  inst.SetInputText(kInCommand, "fire");
  EXPECT_EQ(seen, std::vector<uint16_t>{kOutFired});
}

TEST_F(StandinHost, NullStringValueIsNoTextAndNeverRead) {
  CInstance &inst = NewActive();
  // This delivers a string value whose pointer is null. The text output shows it as empty, but
  // HasText still reports text.
  inst.SetInputText(kInText, nullptr); // u.str null
  EXPECT_EQ(inst.Output(kOutText)->mValue.Text(), "");
  EXPECT_TRUE(inst.Output(kOutText)->mValue.HasText());
  size_t sets = inst.Output(kOutText)->mSetCount;
  // A null command is ignored: no output is set and no assertion is raised.
  inst.SetInputText(kInCommand, nullptr);
  EXPECT_EQ(inst.Output(kOutText)->mSetCount, sets);
  EXPECT_TRUE(mHost.Assertions().empty());
  // The probe describes input 5 as "string (null)", so the null pointer reached the actor as null
  // rather than as an empty text.
  inst.SetInputText(kInCommand, "input 5");
  EXPECT_EQ(inst.Output(kOutText)->mValue.Text(), "string (null)");
  ExpectCleanShutdown();
}

TEST_F(StandinHost, InputValuesReachTheActorByPointer) {
  CInstance &inst = NewActive();
  inst.SetInputFloat(kInRate, 44.5f);
  inst.SetInputText(kInText, "hello");
  struct Case {
    const char *mCommand;
    const char *mAnswer;
  } cases[] = {
      {"input 1", "string input 1"}, {"input 2", "int 7"}, {"input 3", "float 44.5"}, {"input 4", "bool 1"},
      {"input 5", "string hello"},   {"input 6", "none"},  {"input 0", "none"},
  };
  for (const Case &c : cases) {
    inst.SetInputText(kInCommand, c.mCommand);
    EXPECT_EQ(inst.Output(kOutText)->mValue.Text(), c.mAnswer) << c.mCommand;
  }
  // The input is found by name. "0x20" is read as hexadecimal, giving 32. Text that is not a
  // number, or a name that matches no input, returns false.
  EXPECT_TRUE(inst.SetInputFromText("level", "0x20"));
  EXPECT_EQ(inst.Output(kOutLevel)->mValue.Int(), 32);
  EXPECT_FALSE(inst.SetInputFromText("level", "twelve"));
  EXPECT_FALSE(inst.SetInputFromText("nosuch", "1"));
  ExpectCleanShutdown();
}

TEST_F(StandinHost, HelpIndexIsActorThenInputsThenOutputs) {
  CInstance *inst = mHost.CreateInstance(*mPlugin);
  struct Case {
    uint8_t mType;
    uint16_t mIndex1;
    // An empty mStart means Help must return empty text.
    const char *mStart; // "" for no text
  } cases[] = {
      {kPropertyTypeActor, 0, "Exercises every host service"},
      {kPropertyTypeInput, 1, "A command:"},
      {kPropertyTypeInput, 5, "A text copied"},
      {kPropertyTypeOutput, 1, "On while"},
      {kPropertyTypeOutput, 8, "The first channel output"},
      {kPropertyTypeOutput, 9, ""}, // an added output: beyond the table
      {kPropertyTypeOutput, 500, ""},
      {kPropertyTypeInput, 6, ""},
      {kPropertyTypeInput, 0, ""},
      {7, 1, ""},
  };
  for (const Case &c : cases) {
    std::string text = inst->Help(c.mType, c.mIndex1);
    // A prefix of length 0 matches any text, so the empty cases also need the exact check below.
    EXPECT_EQ(text.substr(0, std::strlen(c.mStart)), c.mStart) << int(c.mType) << "/" << c.mIndex1;
    if (c.mStart[0] == '\0') {
      EXPECT_EQ(text, "");
    }
  }
  const std::string full = inst->Help(kPropertyTypeOutput, 8);
  const uint32_t len = uint32_t(full.size());
  // With a size, Help returns at most size - 1 characters, leaving room for a terminator. Size 0
  // and size 1 both give "". Sizes len + 1 and len + 50 give the full text; size len drops its
  // last character.
  for (uint32_t size : {0u, 1u, len, len + 1, len + 50}) {
    std::string expected = size == 0 ? "" : full.substr(0, size - 1);
    EXPECT_EQ(inst->Help(kPropertyTypeOutput, 8, size), expected) << size;
  }
  ExpectCleanShutdown(); // no overrun, no unterminated text noted
}

TEST_F(StandinHost, PictureLoadsOnceAndDrawsOnlyPartOneAfterTheLoad) {
  CInstance *first = mHost.CreateInstance(*mPlugin);
  CInstance *second = mHost.CreateInstance(*mPlugin);
  const Rect area{10, 20, 58, 116};
  // Nothing is drawn before DefinedArea has loaded the picture.
  first->DrawDefinedArea(1, area, 0);
  EXPECT_TRUE(mHost.Draws().empty()); // nothing loaded yet

  int16_t sizes[4];
  // Returns 1 and fills in the width, the height, then two zeros.
  EXPECT_EQ(first->DefinedArea(sizes), 1);
  EXPECT_EQ(sizes[0], CHost::kPictureWidth);
  EXPECT_EQ(sizes[1], CHost::kPictureHeight);
  EXPECT_EQ(sizes[2], 0);
  EXPECT_EQ(sizes[3], 0);
  // The second instance uses the picture already loaded, so PictureLoads stays at 1.
  EXPECT_EQ(second->DefinedArea(sizes), 1); // one picture for the whole plug-in
  EXPECT_EQ(mHost.PictureLoads(), 1u);
  EXPECT_EQ(sizes[0], CHost::kPictureWidth);

  // Only part 1 draws. Parts 0, 2, 3 and 0xFFFF leave no draw record even when selected.
  for (uint16_t part : {0, 2, 3, 0xFFFF}) first->DrawDefinedArea(part, area, 1);
  EXPECT_TRUE(mHost.Draws().empty());
  second->DrawDefinedArea(1, area, 1);
  ASSERT_EQ(mHost.Draws().size(), 1u);
  const CDrawRecord &draw = mHost.Draws()[0];
  // The record points at the instance that drew and keeps the area as passed; 116 is the fourth
  // value of `area`.
  EXPECT_EQ(draw.mActorInfo, &second->Info());
  EXPECT_EQ(draw.mSelected, 1);
  ASSERT_TRUE(draw.mHasArea && draw.mHasPicture);
  EXPECT_EQ(draw.mArea.right, 116);
  EXPECT_NE(draw.mPicture.mLoaded, 0);
  ExpectCleanShutdown();
}

TEST(StandinHostReload, UnloadingForgetsThePicture) {
  // Each round has its own host. So the first draw in each round again finds no picture, and each
  // host counts exactly one load.
  for (int load = 0; load < 2; ++load) {
    CManualClock clock;
    CHost host(clock);
    CPlugin *plugin = host.Load(PROBE_PLUGIN, nullptr);
    ASSERT_NE(plugin, nullptr);
    CInstance *inst = host.CreateInstance(*plugin);
    inst->DrawDefinedArea(1, Rect{}, 0);
    EXPECT_TRUE(host.Draws().empty()) << "load " << load;
    int16_t sizes[4];
    inst->DefinedArea(sizes);
    EXPECT_EQ(host.PictureLoads(), 1u);
  }
}

TEST_F(StandinHost, ServiceMessagesCarryTheClockToEveryActiveInstance) {
  CInstance &a = NewActive();
  CInstance &b = NewActive();
  struct Step {
    uint32_t mAdvance;
    int32_t mTicks;
  } steps[] = {{0, 1}, {1, 2}, {250, 3}, {0, 4}};
  for (const Step &s : steps) {
    mClock.Advance(s.mAdvance);
    // Returns the number of instances messaged, here both active ones.
    EXPECT_EQ(mHost.Service(), 2u);
    for (CInstance *inst : {&a, &b}) {
      EXPECT_EQ(inst->Output(kOutTicks)->mValue.Int(), s.mTicks);
      EXPECT_EQ(uint32_t(inst->Output(kOutNow)->mValue.Int()), mClock.NowMs());
    }
  }
  // Only b receives the fifth message, so a stays at 4.
  mHost.Deactivate(a);
  EXPECT_EQ(mHost.Service(), 1u);
  EXPECT_EQ(a.Output(kOutTicks)->mValue.Int(), 4);
  EXPECT_EQ(b.Output(kOutTicks)->mValue.Int(), 5);
  ExpectCleanShutdown();
}

// A host on another thread (a benchmark's receiver beside its sender) enters
// a call while this host's call is under way: the services this call asks
// for afterwards still reach this host.
TEST_F(StandinHost, ACallOnAnotherThreadLeavesThisHostsCallItsServices) {
  CInstance &a = NewActive();
  std::promise<void> otherInCall, thisCallDone;
  std::shared_future<void> done = thisCallDone.get_future().share();
  std::vector<std::string> otherNotes;
  std::thread other;
  bool started = false;
  // The first output set by this host's message starts a second host on its own thread. The
  // callback then blocks until that host is inside a callback of its own. `started` keeps the
  // second output set, now, from starting another thread.
  mHost.mOnOutput = [&](CInstance &, uint16_t) {
    if (started) return;
    started = true;
    other = std::thread([&] {
      CManualClock clock{5};
      CHost host{clock};
      CLoadError error;
      CPlugin *plugin = host.Load(PROBE_PLUGIN, &error);
      if (plugin == nullptr) {
        otherInCall.set_value();
        return;
      }
      bool waited = false;
      host.mOnOutput = [&](CInstance &, uint16_t) {
        if (waited) return;
        waited = true;
        otherInCall.set_value();
        // This holds the other host inside its activation until the main thread releases it, after
        // this host's Service call returns.
        done.wait(); // inside its activation until this host's call ends
      };
      host.Activate(*host.CreateInstance(*plugin));
      host.mOnOutput = nullptr;
      host.Shutdown();
      otherNotes = host.Notes();
    });
    // This blocks inside this host's callback, so both hosts' calls overlap.
    otherInCall.get_future().wait();
  };
  mClock.Advance(3);
  EXPECT_EQ(mHost.Service(), 1u); // the message sets two outputs: ticks, then now
  // The other thread is released only after Service has returned.
  thisCallDone.set_value();
  other.join();
  EXPECT_EQ(a.Output(kOutTicks)->mValue.Int(), 1);
  EXPECT_EQ(uint32_t(a.Output(kOutNow)->mValue.Int()), mClock.NowMs());
  // The other host noted nothing, so none of this host's output sets reached it.
  EXPECT_EQ(otherNotes, std::vector<std::string>{});
  mHost.mOnOutput = nullptr;
  ExpectCleanShutdown();
}

// mLastAt is the time of the last message, taken from the now output.
struct LoopCase {
  uint32_t mRateHz;
  uint32_t mDurationMs;
  uint64_t mMessages;
  uint32_t mLastAt; // ms after the start
};

class StandinServiceLoop : public StandinHost, public testing::WithParamInterface<LoopCase> {};

TEST_P(StandinServiceLoop, DeliversAtTheRateForTheDuration) {
  const LoopCase &c = GetParam();
  CInstance &inst = NewActive();
  std::atomic<bool> stop{false};
  const uint32_t start = mClock.NowMs();
  // At 60 Hz over 1000 ms, message k goes at k * 1000 / 60 rounded down. So message 59 is at 983
  // and the count is 60. At 250 Hz the messages fall at 0, 4, …, 48, which is 13 of them. At 1 Hz
  // over 3000 ms they fall at 0, 1000 and 2000.
  EXPECT_EQ(RunServiceLoop(mHost, c.mRateHz, c.mDurationMs, stop), c.mMessages);
  EXPECT_EQ(inst.Output(kOutTicks)->mValue.Int(), int32_t(c.mMessages));
  EXPECT_EQ(uint32_t(inst.Output(kOutNow)->mValue.Int()), start + c.mLastAt);
}

INSTANTIATE_TEST_SUITE_P(Rates, StandinServiceLoop,
                         testing::Values(LoopCase{1000, 50, 50, 49}, LoopCase{250, 50, 13, 48},
                                         LoopCase{60, 1000, 60, 983}, LoopCase{1, 3000, 3, 2000},
                                         LoopCase{1000, 1, 1, 0}));

TEST_F(StandinHost, ServiceLoopStopsWhenAskedAndAcrossTheClockWrap) {
  // The clock starts five milliseconds before the 32-bit wrap, at 0xFFFFFFFB.
  mClock.Set(0xFFFFFFFFu - 4);
  CInstance &inst = NewActive();
  std::atomic<bool> stop{false};
  mHost.mOnOutput = [&](CInstance &, uint16_t index1) {
    // `stop` is set from inside the tenth message, so the loop must check it after each message
    // and return 10.
    if (index1 == kOutTicks && inst.Output(kOutTicks)->mValue.Int() == 10) stop = true;
  };
  EXPECT_EQ(RunServiceLoop(mHost, kDefaultServiceRateHz, std::nullopt, stop), 10u);
  // Ten messages one millisecond apart take the clock nine steps past its start, across zero.
  EXPECT_EQ(mClock.NowMs(), 4u); // wrapped: 0xFFFFFFFB + 9
}

// A clock that loses time on every wait, as a busy machine would.
class LaggingClock final : public CClock {
public:
  uint32_t NowMs() override { return mNow; }
  // The signed difference stays correct across the wrap: with deadline 2 and now 0xFFFFFFFE it is
  // 4, so the deadline counts as ahead. Every wait then lands mLag past the later of the deadline
  // and now.
  void SleepUntilMs(uint32_t deadline) override { mNow = (int32_t(deadline - mNow) > 0 ? deadline : mNow) + mLag; }
  uint32_t mNow = 0;
  uint32_t mLag = 0;
};

TEST(StandinServiceLoopLag, FallingBehindSkipsInsteadOfBursting) {
  LaggingClock clock;
  CHost host(clock);
  CPlugin *plugin = host.Load(PROBE_PLUGIN, nullptr);
  ASSERT_NE(plugin, nullptr);
  CInstance *inst = host.CreateInstance(*plugin);
  host.Activate(*inst);
  // Each wait lands 150 ms late. A loop that sent every missed message would send about a
  // thousand; skipping to the current time gives roughly one per 150 ms.
  clock.mLag = 150; // each message takes 150 ms at 1 kHz
  std::atomic<bool> stop{false};
  uint64_t n = RunServiceLoop(host, 1000, 1000, stop);
  EXPECT_GE(n, 6u);
  EXPECT_LE(n, 8u); // about one per 150 ms, not a thousand
}

TEST_F(StandinHost, ShutdownTearsDownNewestFirstAndTidiesLeftovers) {
  CInstance &a = NewActive();
  CInstance &b = NewActive();
  std::vector<const CInstance *> order;
  mHost.mOnOutput = [&](CInstance &inst, uint16_t index1) {
    if (index1 == kOutActive) order.push_back(&inst);
  };
  ExpectCleanShutdown();
  // Shutdown deactivates b before a, which shows as b's active output being set first, and then
  // disposes both.
  EXPECT_EQ(order, (std::vector<const CInstance *>{&b, &a}));
  EXPECT_TRUE(a.IsDisposed() && b.IsDisposed());
}

TEST_F(StandinHost, ServicesRefuseWhatTheHostNeverGave) {
  CInstance &inst = NewActive();
  CorvalaCallbacks &cb = *mHost.Parameters().mCallbacks;
  // The scope object is held for the rest of the test, around every direct call below.
  CHost::CCallScope scope(mHost);
  void *ref = inst.Info().mHostActorRef;
  // Any pointer the host did not hand out as an actor ref; here, the host's own address.
  void *stranger = &mHost;
  Value v{};
  v.type = kValueTypeInt;
  uint32_t count = 0;
  EXPECT_EQ(cb.SetOutputPropertyValue(stranger, 1, &v), kCorvErrBadActor);
  EXPECT_EQ(cb.SetOutputPropertyValue(ref, 1, nullptr), kCorvErrBadArgument);
  // Index 9 is past the eight outputs.
  EXPECT_EQ(cb.SetOutputPropertyValue(ref, kProbeOutputs + 1, &v), kCorvErrBadIndex);
  EXPECT_EQ(cb.GetPropertyCount(ref, kPropertyTypeOutput, nullptr), kCorvErrBadArgument);
  EXPECT_EQ(cb.GetPropertyCount(ref, kPropertyTypeInput, &count), kCorvNoError);
  EXPECT_EQ(count, 5u);
  // An input cannot be removed, only outputs.
  EXPECT_EQ(cb.RemoveProperty(ref, kPropertyTypeInput, 1), kCorvErrBadArgument);
  EXPECT_EQ(cb.GetInputPropertyValue(stranger, 1), nullptr);
  // Index 0 is the actor and 1 to 5 are the inputs, so output 1 is 6 and output 2 is 7.
  EXPECT_EQ(cb.GetHelpStringIndex(ref, kPropertyTypeOutput, 2), 7u);

  // Memory: cleared on request, patterned otherwise; unknown blocks are not freed.
  auto *cleared = static_cast<unsigned char *>(cb.AllocateMemory(64, 1));
  auto *raw = static_cast<unsigned char *>(cb.AllocateMemory(64, 0));
  ASSERT_TRUE(cleared && raw);
  EXPECT_EQ(std::count(cleared, cleared + 64, 0), 64);
  EXPECT_EQ(std::count(raw, raw + 64, 0), 0);
  int local = 0;
  // The local's address is noted and not freed. A null pointer passes with no note.
  cb.FreeMemory(&local);
  cb.FreeMemory(nullptr);
  cb.FreeMemory(cleared);
  cb.FreeMemory(raw);

  // String values: a null text becomes the empty text; foreign strings are not freed.
  Value s{};
  // With null text the result is an empty string. The text starts kStringValueHeaderSize bytes
  // past u.str.
  cb.CreateStringValue(nullptr, &s);
  ASSERT_EQ(s.type, kValueTypeString);
  EXPECT_STREQ(s.u.str + kStringValueHeaderSize, "");
  EXPECT_EQ(mHost.LiveStringValues(), 1u);
  // Release empties the value and lowers the live string count back to zero.
  cb.ReleaseValue(&s);
  EXPECT_EQ(s.type, kValueTypeNone);
  EXPECT_EQ(s.u.str, nullptr);
  // A stack buffer shaped like a string value but not made by CreateStringValue. Releasing it is
  // noted, not freed.
  char foreign[] = "12345678text";
  Value f{};
  f.type = kValueTypeString;
  f.u.str = foreign;
  cb.ReleaseValue(&f);
  cb.ReleaseValue(nullptr);
  cb.DisposeMessageReceiver(&local);
  EXPECT_EQ(mHost.LiveAllocations(), 1u); // the probe's own record
  EXPECT_EQ(mHost.LiveStringValues(), 0u);
  // Null pointers given to FreeMemory and ReleaseValue add no note.
  EXPECT_EQ(mHost.Notes().size(), 5u); // stranger ref twice, FreeMemory, ReleaseValue, DisposeMessageReceiver
}

struct BadFile {
  const char *mName;
  CLoadFailure mFailure;
  const char *mReason;
};

class StandinLoadFailure : public testing::TestWithParam<BadFile> {};

TEST_P(StandinLoadFailure, SaysWhyInOneLine) {
  std::string path = GetParam().mName;
  // "text" is replaced by a text file in the temp directory whose name includes the process id.
  // "noentry" is replaced by a library without the entry point.
  if (path == "text") {
    path = testing::TempDir() + "/corvala_not_a_plugin_" + std::to_string(getpid()) + ".so";
    std::ofstream(path) << "not a shared library\n";
  } else if (path == "noentry") {
    path = NO_ENTRY_PLUGIN;
  }
  CManualClock clock;
  CHost host(clock);
  CLoadError error;
  EXPECT_EQ(host.Load(path, &error), nullptr);
  EXPECT_EQ(error.mFailure, GetParam().mFailure);
  // rfind from position 0 tests only whether the reason starts with the expected text.
  EXPECT_EQ(error.mReason.rfind(GetParam().mReason, 0), 0u) << error.mReason;
  EXPECT_EQ(error.mReason.find('\n'), std::string::npos);
  EXPECT_EQ(error.mReason.find(path), std::string::npos) << "the caller names the file";
}

INSTANTIATE_TEST_SUITE_P(
    Files, StandinLoadFailure,
    testing::Values(BadFile{"/nonexistent/corvala/plugin.so", CLoadFailure::kMissingFile, "no such file"},
                    BadFile{"text", CLoadFailure::kNotAPlugin, "not a plug-in ("},
                    BadFile{"/", CLoadFailure::kNotAPlugin, "not a plug-in (not a regular file)"},
                    BadFile{"noentry", CLoadFailure::kNoEntryPoint, "no GetActorInfo entry point"}));

// What each system's loader says about a file, and what the stand-in keeps.
TEST(LoaderReason, DropsTheLoadersPrefixAndKeepsOneLine) {
  const std::string file = "/opt/x/Beamcatch.so";
  const struct {
    const char *message;
    const char *want;
  } cases[] = {
      {"/opt/x/Beamcatch.so: invalid ELF header", "invalid ELF header"},
      {"/opt/x/Beamcatch.so: cannot open shared object file: No such file or directory",
       "cannot open shared object file: No such file or directory"},
      {"dlopen(/opt/x/Beamcatch.so, 0x0006): tried: '/opt/x/Beamcatch.so' (not a mach-o file)",
       "tried: '/opt/x/Beamcatch.so' (not a mach-o file)"},
      {"dlopen(/opt/x/Beamcatch.so, 6): no suitable image found.  Did find:\n\t/opt/x/Beamcatch.so: mach-o, but "
       "wrong architecture",
       "no suitable image found.  Did find:  /opt/x/Beamcatch.so: mach-o, but wrong architecture"},
      {"dlopen(/other/file.so, 6): image not found", "dlopen(/other/file.so, 6): image not found"},
      {"dlopen(/opt/x/Beamcatch.so, 6", "dlopen(/opt/x/Beamcatch.so, 6"},
      {"some other text\r\nsecond line", "some other text  second line"},
      {nullptr, "unknown loader error"},
  };
  for (const auto &c : cases) {
    std::string got = LoaderReason(c.message, file);
    // A tab in the loader's text stays: only line breaks go.
    std::replace(got.begin(), got.end(), '\t', ' ');
    // After the tab replacement, the "\n\t" case reads as two spaces.
    EXPECT_EQ(got, c.want) << (c.message ? c.message : "(null)");
  }
}

} // namespace
