// A broadcast DMX frame costs one datagram and no allocation. Allocations are
// counted by wrapping the C allocator, which the sanitizer build owns itself.
#include "support/engine.h"
#include "support/netns.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Either compiler's AddressSanitizer detection sets BEAM_ASAN, which turns the allocator wrappers
// off.
#define BEAM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BEAM_ASAN 1
#endif

#ifndef BEAM_ASAN
namespace {
// Allocations are counted only while sCounting is set, so gtest's own allocations outside the
// measured calls do not count.
bool sCounting = false;
int sAllocations = 0;
} // namespace

extern "C" {
// The wrappers forward to these C library entry points rather than to malloc itself, which would
// recurse into the wrapper.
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

TEST(SendCost, BroadcastFrameIsOneDatagramAndNoAllocation) {
#ifdef BEAM_ASAN
  GTEST_SKIP() << "the sanitizer runtime owns the allocator";
#else
  using namespace beamtest;
  ErrorCapture errors;
  UdpSocket peer(true);
  artnet_node n = artnet_new(Ns().addr.c_str(), 0);
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_INPUT, 1), ARTNET_OK);
  ASSERT_EQ(artnet_start(n), ARTNET_OK);
  peer.Drain(100);

  uint8_t frame[512] = {};
  // Show that the counter sees the engine's allocations at all.
  sCounting = true;
  // A broadcast limit followed by one send is expected to allocate exactly once, which shows the
  // counter really sees the engine's allocations.
  ASSERT_EQ(artnet_set_bcast_limit(n, 2), ARTNET_OK);
  ASSERT_EQ(artnet_send_dmx(n, 0, 512, frame, nullptr), ARTNET_OK);
  sCounting = false;
  EXPECT_EQ(sAllocations, 1) << "the unicast room";
  // The limit goes back to 0 before the measured frames.
  ASSERT_EQ(artnet_set_bcast_limit(n, 0), ARTNET_OK);

  const int kFrames = 100;
  sAllocations = 0;
  sCounting = true;
  for (int i = 0; i < kFrames; ++i) {
    // Each frame's first channel carries its index, so the received order can be checked.
    frame[0] = uint8_t(i);
    ASSERT_EQ(artnet_send_dmx(n, 0, 512, frame, nullptr), ARTNET_OK);
  }
  sCounting = false;
  EXPECT_EQ(sAllocations, 0);

  auto got = peer.Drain(200);
  ASSERT_EQ(got.size(), size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    // 530 bytes is the 18-byte ArtDmx header plus 512 channels.
    EXPECT_EQ(got[i].size(), 530u);
    EXPECT_EQ(got[i][18], uint8_t(i));
  }
  artnet_stop(n);
  artnet_destroy(n);
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
#endif
}

} // namespace
