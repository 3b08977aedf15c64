// The raw_dmx and send path allocates nothing: raw_dmx values handed to the
// plug-in and service messages that send deferred frames, to the broadcast,
// a discovered name and a typed address.
#include "fixture.h"
#include "support/alloc_count.h"

namespace {

using namespace beamtest;

class SendAllocTest : public SendActorTest {
protected:
  // Hands the value to the plug-in as the host would, counting what it allocates.
  int Deliver(corvala::CInstance &inst, corvala::CStoredValue &value) {
    corvala::CHost::CCallScope scope(mHost);
    StartCountingAllocations();
    inst.Info().mHandlePropertyChangeValue(&mHost.Parameters(), &inst.Info(), kInRawDMX, nullptr, value.Ptr(), 0);
    return StopCountingAllocations();
  }
  int CountedService() {
    StartCountingAllocations();
    Service();
    return StopCountingAllocations();
  }
};

TEST_F(SendAllocTest, RawDmxAndSendingAllocateNothing) {
  if (!kCountsAllocations) GTEST_SKIP() << "the sanitizer runtime owns the allocator";
  corvala::CInstance &inst = NewActive(7);
  Service(); // the first poll, off the measured path
  mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, "Far Node", 0, {7, 0, 0, 0}));
  mBroadcasts.Flush(Ns().addr);
  mClock.Advance(500);
  Service();
  Frames(mBroadcasts);

  // Show that the counter sees the plug-in's allocations at all.
  StartCountingAllocations();
  inst.SetInputText(kInRawDMX, "01");
  EXPECT_GT(StopCountingAllocations(), 0) << "the host's string block";
  ASSERT_EQ(Frames(mBroadcasts).size(), 1u);

  std::string full;
  for (int i = 0; i < 512; ++i) full += "A5";
  corvala::CStoredValue value = corvala::CStoredValue::Text(full.c_str());
  corvala::CStoredValue odd = corvala::CStoredValue::Text("123");
  const char *destinations[] = {"", "Far Node", "10.99.0.2"};
  for (const char *destination : destinations) {
    SCOPED_TRACE(destination);
    inst.SetInputText(kInNodeName, destination);
    inst.SetInputFloat(kInUpdate, 0.0f);
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(Deliver(inst, value), 0);
      EXPECT_EQ(Deliver(inst, odd), 0);
    }
    // Deferred by the rate limit, then sent by a service message.
    inst.SetInputFloat(kInUpdate, 10.0f);
    mClock.Advance(100);
    EXPECT_EQ(Deliver(inst, value), 0);
    EXPECT_EQ(Deliver(inst, value), 0);
    mClock.Advance(100);
    EXPECT_EQ(CountedService(), 0);
    size_t sent = Frames(mBroadcasts).size() + Frames(mUnicasts).size();
    EXPECT_EQ(sent, 22u);
  }
}

} // namespace
