// How an actor instance keeps its node when the network is late, refuses or
// changes: a failed build is tried again, and a built node's interface
// address is looked for, both at one steady interval of the host's
// millisecond clock; a build that fails again the same way stays quiet.
#pragma once

#include "nodes/host_tick.h"

#include <cstdint>
#include <functional>

class CArtNetPort;

// The interval of retries and interface checks. Short enough to follow a
// cable plugged in or a DHCP lease, long enough that an instance without a
// network costs nothing at the service-message rate.
constexpr uint32_t kNodeUpkeepIntervalMs = 3000;

struct CNodeUpkeep {
  CHostInterval mCheck{kNodeUpkeepIntervalMs}; // retries and checks
  uint32_t mLastFailure = 0;                   // digest of the last failed build's reports; 0: none

  // After a build for a changed input: the next check one interval on, and
  // a failure of the new inputs is reported even when it reads the same.
  void Restart(uint32_t inNowMs);
  // True at most once per interval; a wrapping difference, so that the
  // checks go on across the clock's wrap.
  bool Due(uint32_t inNowMs);
  // Whether the instance holding inPort (null: none) builds again now: a
  // failed build once per interval; a node whose address has gone (looked
  // for once per interval) or that another instance found gone, at once.
  bool NeedsBuild(CArtNetPort *inPort, uint32_t inNowMs);
};

// Runs inBuild with the engine's reports held back. A failed build (null)
// whose reports equal the previous failure's stays silent; anything else is
// passed on, and a successful build forgets the failure.
CArtNetPort *BuildReportingOnce(CNodeUpkeep &ioUpkeep, const std::function<CArtNetPort *()> &inBuild);
