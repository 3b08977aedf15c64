// gtest main for binaries that open sockets: refuses to run outside the
// private namespace before any test (and so any socket) starts.
#include "netns.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  beamtest::RequirePrivateNetns();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
