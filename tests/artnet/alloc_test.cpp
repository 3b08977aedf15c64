// A broadcast DMX frame costs one datagram and no allocation; a drain of
// several batches of received frames allocates nothing either.
#include "support/alloc_count.h"
#include "support/engine.h"
#include "support/netns.h"

#include "artnet/private.h"

#include <gtest/gtest.h>

namespace {

using namespace beamtest;

// A node on the namespace's address and a peer; no error is reported.
class Cost : public ::testing::Test {
protected:
  void SetUp() override {
    // Without its own counter of allocations the test cannot run, so it is skipped rather than
    // failed.
    if (!kCountsAllocations) GTEST_SKIP() << "the sanitizer runtime owns the allocator";
    n = artnet_new(Ns().addr.c_str(), 0);
    ASSERT_NE(n, nullptr);
  }
  // Stop and destroy only a node that was created; every test also fails if the engine reported
  // any error.
  void TearDown() override {
    if (n) {
      artnet_stop(n);
      artnet_destroy(n);
    }
    EXPECT_TRUE(errors.messages.empty()) << errors.Last();
  }
  ErrorCapture errors;
  UdpSocket peer{true};
  artnet_node n = nullptr;
};

using SendCost = Cost;
using ReceiveCost = Cost;

TEST_F(SendCost, BroadcastFrameIsOneDatagramAndNoAllocation) {
  ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_INPUT, 1), ARTNET_OK);
  ASSERT_EQ(artnet_start(n), ARTNET_OK);
  // Whatever starting sent is taken off first, so the count below holds only DMX frames.
  peer.Drain(100);

  uint8_t frame[512] = {};
  // Show that the counter sees the engine's allocations at all.
  StartCountingAllocations();
  ASSERT_EQ(artnet_set_bcast_limit(n, 2), ARTNET_OK);
  ASSERT_EQ(artnet_send_dmx(n, 0, 512, frame, nullptr), ARTNET_OK);
  // This first send must show one allocation, proving the counter sees the engine's allocations;
  // zero later then means something.
  EXPECT_EQ(StopCountingAllocations(), 1) << "the unicast room";
  ASSERT_EQ(artnet_set_bcast_limit(n, 0), ARTNET_OK);

  const int kFrames = 100;
  StartCountingAllocations();
  for (int i = 0; i < kFrames; ++i) {
    // The first channel carries the frame's number, so each datagram can be matched to its send.
    frame[0] = uint8_t(i);
    ASSERT_EQ(artnet_send_dmx(n, 0, 512, frame, nullptr), ARTNET_OK);
  }
  EXPECT_EQ(StopCountingAllocations(), 0);

  auto got = peer.Drain(200);
  ASSERT_EQ(got.size(), size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    // 530 bytes is an 18-byte header and 512 channels; byte 18 is the first channel.
    EXPECT_EQ(got[i].size(), 530u);
    EXPECT_EQ(got[i][18], uint8_t(i));
  }
}

TEST_F(ReceiveCost, DrainOfSeveralBatchesAllocatesNothing) {
  ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_OUTPUT, 1), ARTNET_OK);
  int frames = 0;
  // The handler counts frames through its user pointer; the comma returns 0 after the increment.
  artnet_set_dmx_handler(
      n, [](artnet_node, int, void *count) { return ++*static_cast<int *>(count), 0; }, &frames);
  ASSERT_EQ(artnet_start(n), ARTNET_OK);
  // A read before queueing takes what is already waiting, so the counted read sees only the frames
  // below.
  artnet_read(n, 0);

  // More than three full batches, so one read must go through several.
  const int kFrames = 3 * ARTNET_RECEIVE_BATCH + 5;
  std::vector<uint8_t> dmx(18 + 8, 0x11);
  const uint8_t header[18] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 0, 0, 1, 0, 0, 8};
  // An 18-byte header and 8 channels of 0x11, sent unchanged kFrames times.
  std::copy(header, header + 18, dmx.begin());
  for (int i = 0; i < kFrames; ++i) peer.SendTo(Ns().addr, dmx);
  peer.Flush(Ns().addr);

  StartCountingAllocations();
  EXPECT_EQ(artnet_read(n, 0), ARTNET_OK);
  EXPECT_EQ(StopCountingAllocations(), 0);
  // One read handles every queued frame while allocating nothing.
  EXPECT_EQ(frames, kFrames);
}

} // namespace
