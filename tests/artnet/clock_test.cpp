// The engine's time-outs run on a monotonic clock: a wall clock stepped back
// or forward by an hour (an NTP step, a clock set by hand) changes nothing.
// This binary's time() is the stepped wall clock; the engine, linked in
// statically, would read it if it still took the wall clock.
#include "artnet/packets.h"
#include "artnet/private.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
time_t sWallStep = 0; // seconds added to the real wall clock

time_t RealWallClock() {
  timespec t{};
  syscall(SYS_clock_gettime, CLOCK_REALTIME, &t);
  return t.tv_sec;
}
} // namespace

extern "C" time_t time(time_t *out) {
  const time_t now = RealWallClock() + sWallStep;
  if (out) *out = now;
  return now;
}

namespace {

struct BareNode {
  artnet_node_s *n = static_cast<artnet_node_s *>(std::calloc(1, sizeof(artnet_node_s)));
  BareNode() {
    n->node_list = new_node_list(inet_addr("10.99.0.255"));
    n->out[0].port.enabled = 1;
    n->out[0].port.addr = 0x01;
    n->out[0].merge_mode = ARTNET_MERGE_HTP;
  }
  ~BareNode() {
    release_node_list(n->node_list);
    std::free(n);
  }
};

artnet_packet_s Packet(const char *from, uint16_t opcode, int32_t length) {
  artnet_packet_s p;
  std::memset(&p, 0, sizeof p);
  pack_header(p.data, opcode);
  p.from = inet_addr(from);
  p.length = length;
  p.type = opcode;
  return p;
}

artnet_packet_s Reply(const char *from) {
  artnet_packet_s p = Packet(from, ARTNET_REPLY, ARTNET_REPLY_LENGTH);
  p.data[REPLY_NUM_PORTS + 1] = 1;
  p.data[REPLY_PORT_TYPES] = ARTNET_PORT_ENABLE_OUTPUT;
  p.data[REPLY_SW_OUT] = 0x01;
  return p;
}

artnet_packet_s Dmx(const char *from, uint8_t level) {
  artnet_packet_s p = Packet(from, ARTNET_DMX, 19);
  p.data[DMX_UNIVERSE] = 0x01;
  p.data[DMX_LENGTH + 1] = 1;
  p.data[DMX_DATA] = level;
  return p;
}

class SteppedWallClock : public ::testing::TestWithParam<time_t> {
protected:
  ~SteppedWallClock() override { sWallStep = 0; }
};

TEST_P(SteppedWallClock, ChangesNoTimeOut) {
  BareNode t;
  ASSERT_EQ(std::abs(time(nullptr) - RealWallClock()), 0) << "the wall clock is this test's";
  auto reply = Reply("10.99.0.2");
  ASSERT_EQ(artnet_nl_update(t.n->node_list, &reply), ARTNET_OK);
  auto fromA = Dmx("10.99.0.2", 10);
  auto fromB = Dmx("10.99.0.4", 20);
  handle_dmx(t.n, &fromA);
  const time_t before = artnet_now();

  sWallStep = GetParam();
  ASSERT_EQ(time(nullptr) - RealWallClock(), GetParam());
  EXPECT_LE(artnet_now() - before, 1) << "the engine's clock follows no step";
  EXPECT_GE(artnet_now() - before, 0);
  // The node that just answered is listed and a subscriber; the source that
  // just sent keeps its slot, so a second one merges with it.
  EXPECT_EQ(artnet_nl_get_length(artnet_get_nl(t.n)), 1);
  uint32_t room[2] = {};
  EXPECT_EQ(find_nodes_from_uni(t.n->node_list, 0x01, room, 2), 1);
  handle_dmx(t.n, &fromB);
  EXPECT_EQ(t.n->out[0].ipA, inet_addr("10.99.0.2"));
  EXPECT_EQ(t.n->out[0].ipB, inet_addr("10.99.0.4"));
  EXPECT_EQ(t.n->out[0].data[1], 20);
}

INSTANTIATE_TEST_SUITE_P(Steps, SteppedWallClock, ::testing::Values(-3600, 3600, -86400 * 30, 86400 * 30),
                         [](const auto &info) {
                           return (info.param < 0 ? "Back" : "Forward") + std::to_string(std::abs(info.param));
                         });

} // namespace
