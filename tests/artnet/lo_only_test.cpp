// Interface choice in a namespace that has nothing but loopback.
#include "support/engine.h"
#include "support/netns.h"

#include <gtest/gtest.h>

namespace {

TEST(LoopbackOnly, NoUsableInterface) {
  ASSERT_FALSE(beamtest::Ns().veth) << "runs in the loopback-only namespace";
  beamtest::ErrorCapture errors;
  EXPECT_EQ(artnet_new(nullptr, 0), nullptr);
  EXPECT_EQ(errors.Last(), "artnet error: No interfaces found!");
  EXPECT_EQ(artnet_new("127.0.0.1", 0), nullptr);
  EXPECT_EQ(errors.Last(), "artnet error: Cannot find ip 127.0.0.1");
  EXPECT_EQ(errors.messages.size(), 2u);
}

} // namespace
