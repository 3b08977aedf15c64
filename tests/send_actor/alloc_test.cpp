// The raw_dmx and send path allocates nothing: raw_dmx values handed to the
// plug-in and service messages that send deferred frames, to the broadcast,
// a discovered name and a typed address. Allocations are counted by wrapping
// the C allocator (operator new ends there too), which the sanitizer build owns itself.
#include "fixture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BEAM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BEAM_ASAN 1
#endif

#ifndef BEAM_ASAN
namespace {
bool sCounting = false;
int sAllocations = 0;
} // namespace

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

void *malloc(size_t size) {
  if (sCounting) ++sAllocations;
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  if (sCounting) ++sAllocations;
  return __libc_calloc(count, size);
}
void *realloc(void *old, size_t size) {
  if (sCounting) ++sAllocations;
  return __libc_realloc(old, size);
}
}
#endif

namespace {

using namespace beamtest;

class SendAllocTest : public SendActorTest {
protected:
  // Hands the value to the plug-in as the host would, counting what it allocates.
  int Deliver(corvala::CInstance &inst, corvala::CStoredValue &value) {
#ifndef BEAM_ASAN
    corvala::CHost::CCallScope scope(mHost);
    sAllocations = 0;
    sCounting = true;
    inst.Info().mHandlePropertyChangeValue(&mHost.Parameters(), &inst.Info(), kInRawDMX, nullptr, value.Ptr(), 0);
    sCounting = false;
    return sAllocations;
#else
    (void)inst;
    (void)value;
    return 0;
#endif
  }
  int CountedService() {
#ifndef BEAM_ASAN
    sAllocations = 0;
    sCounting = true;
    Service();
    sCounting = false;
    return sAllocations;
#else
    return 0;
#endif
  }
};

TEST_F(SendAllocTest, RawDmxAndSendingAllocateNothing) {
#ifdef BEAM_ASAN
  GTEST_SKIP() << "the sanitizer runtime owns the allocator";
#else
  corvala::CInstance &inst = NewActive(7);
  Service();  // the first poll, off the measured path
  mBroadcasts.SendTo(Ns().addr, PollReply(Ns().peerAddr, "Far Node", 0, {7, 0, 0, 0}));
  usleep(20 * 1000);
  mClock.Advance(500);
  Service();
  Frames(mBroadcasts);

  // Show that the counter sees the plug-in's allocations at all.
  sAllocations = 0;
  sCounting = true;
  inst.SetInputText(kInRawDMX, "01");
  sCounting = false;
  EXPECT_GT(sAllocations, 0) << "the host's string block";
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
#endif
}

} // namespace
