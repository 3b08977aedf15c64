// The upkeep of an instance's node: its steady interval on the host's
// millisecond clock, and a failed build's reports given once.
#include "fixture.h"
#include "nodes/artnet_port.h"
#include "nodes/node_upkeep.h"

#include "artnet/private.h"

namespace {

using beamtest::ErrorCapture;

TEST(NodeUpkeepTest, DueOncePerIntervalAcrossTheClocksWrap) {
  for (uint32_t start : {0u, 100000u, 0xFFFFFFFFu - 1000u}) {
    SCOPED_TRACE(start);
    CNodeUpkeep upkeep{};
    upkeep.Restart(start);
    int due = 0;
    uint32_t firstDue = 0;
    // Ten intervals at one message per millisecond.
    for (uint32_t ms = 1; ms <= 10 * kNodeUpkeepIntervalMs; ++ms) {
      if (upkeep.Due(start + ms)) {
        if (due++ == 0) firstDue = ms;
      }
    }
    EXPECT_EQ(due, 10);
    EXPECT_EQ(firstDue, kNodeUpkeepIntervalMs);
  }
}

TEST(NodeUpkeepTest, AFailureIsReportedOnceUntilItChanges) {
  ErrorCapture errors;
  CArtNetPort port;
  const struct {
    const char *report; // what the engine says during the build
    bool builds;
    bool restart; // an input changed before this build
    bool passedOn;
  } steps[] = {
      {"Cannot find ip 10.99.0.9", false, false, true},
      {"Cannot find ip 10.99.0.9", false, false, false},
      {"Cannot find ip 10.99.0.9", false, false, false},
      {"Failed to bind to socket Address already in use", false, false, true},
      {"Failed to bind to socket Address already in use", false, false, false},
      {"Cannot find ip 10.99.0.9", false, false, true},
      {"Cannot find ip 10.99.0.9", false, true, true}, // a new input gets its answer
      {"Sendto failed: Network is unreachable", true, false, true},
      {"Cannot find ip 10.99.0.9", false, false, true}, // a success forgets the failure
  };
  CNodeUpkeep upkeep{};
  for (const auto &step : steps) {
    SCOPED_TRACE(step.report);
    errors.Clear();
    if (step.restart) upkeep.Restart(0);
    CArtNetPort *built = BuildReportingOnce(upkeep, [&]() -> CArtNetPort * {
      artnet_error("%s", step.report);
      return step.builds ? &port : nullptr;
    });
    EXPECT_EQ(built, step.builds ? &port : nullptr);
    if (step.passedOn)
      EXPECT_EQ(errors.messages, std::vector<std::string>{std::string("artnet error: ") + step.report});
    else
      EXPECT_EQ(errors.messages, std::vector<std::string>{});
  }
  // Reports outside a build are never held.
  errors.Clear();
  artnet_error("after");
  EXPECT_EQ(errors.messages, std::vector<std::string>{"artnet error: after"});
}

} // namespace
