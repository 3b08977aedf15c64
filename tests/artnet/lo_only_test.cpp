// A namespace that has nothing but loopback: it is the interface a node
// takes when none is asked for, and programs on the computer reach it there.
#include "artnet/private.h"
#include "support/engine.h"
#include "support/netns.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using beamtest::Ip;

int OnDmx(artnet_node, int port, void *user) {
  static_cast<std::vector<int> *>(user)->push_back(port);
  return 0;
}

TEST(LoopbackOnly, LoopbackIsTheInterface) {
  ASSERT_FALSE(beamtest::Ns().veth) << "runs in the loopback-only namespace";
  beamtest::ErrorCapture errors;
  for (const char *asked : {static_cast<const char *>(nullptr), "127.0.0.1"}) {
    SCOPED_TRACE(asked ? asked : "none asked for");
    artnet_node n = artnet_new(asked, 0);
    ASSERT_NE(n, nullptr) << errors.Last();
    EXPECT_EQ(n->ip_addr, Ip("127.0.0.1"));
    EXPECT_EQ(n->bcast_addr, Ip("127.255.255.255"));
    std::vector<int> ports;
    ASSERT_EQ(artnet_set_dmx_handler(n, &OnDmx, &ports), ARTNET_OK);
    ASSERT_EQ(artnet_set_port_addr(n, 0, ARTNET_DIR_OUTPUT, 5), ARTNET_OK);
    ASSERT_EQ(artnet_start(n), ARTNET_OK) << errors.Last();

    // Another program's frame, from loopback, to loopback's broadcast.
    beamtest::UdpSocket program(false, "127.0.0.1", 7000);
    std::vector<uint8_t> frame(18 + 512, 0);
    std::memcpy(frame.data(), "Art-Net\0\0\x50\0\x0e\0\0\x05\0\x02\0", 18);
    frame[18] = 33;
    program.SendTo("127.255.255.255", frame);
    usleep(50 * 1000);
    ASSERT_EQ(artnet_read(n, 0), ARTNET_OK);
    EXPECT_EQ(ports, std::vector<int>{0});
    int length = 0;
    EXPECT_EQ(artnet_read_dmx(n, 0, &length)[0], 33);
    EXPECT_EQ(artnet_nl_get_length(artnet_get_nl(n)), 0) << "its own poll went unanswered by itself";
    artnet_destroy(n);
  }
  EXPECT_TRUE(errors.messages.empty()) << errors.Last();
}

} // namespace
