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

TEST(HostIntervalTest, DueAtOnceFirstAndAfterAResetOtherwiseOncePerInterval) {
  enum EStep { kDue, kRestart, kReset };
  const struct {
    EStep step;
    uint32_t nowMs;
    bool due; // for kDue
  } steps[] = {
      {kDue, 0xFFFFFF00u, true},      // the first time, whatever the clock says
      {kDue, 0xFFFFFF00u, false},     // at once again
      {kDue, 0xFFFFFF63u, false},     // 99 ms on
      {kDue, 0x00000004u, true},      // 260 ms on, across the wrap
      {kDue, 0x00000067u, false},     // 99 ms after that
      {kDue, 0x00000068u, true},      // 100 ms after it
      {kRestart, 0x00000070u, false}, // the next a whole interval from here
      {kDue, 0x000000CCu, false},     // 100 ms after the last, but restarted since
      {kDue, 0x000000D4u, true},      // 100 ms after the restart
      {kReset, 0x000000D5u, false},   // the next at once
      {kDue, 0x000000D5u, true},      // so due
      {kDue, 0x000000D6u, false},     // and not again
  };
  CHostInterval interval(100);
  for (const auto &s : steps) {
    SCOPED_TRACE(s.nowMs);
    if (s.step == kRestart) interval.Restart(s.nowMs);
    if (s.step == kReset) interval.Reset();
    if (s.step == kDue) {
      EXPECT_EQ(interval.Due(s.nowMs), s.due);
    }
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
