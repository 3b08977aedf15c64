// Running an instance in real time until the time is up or the user
// interrupts: the stop signals, a host on the steady clock, and the service
// loop between them.
#pragma once

#include "standin/host.h"
#include "cli/options.h"
#include "cli/report.h"

#include <atomic>
#include <cstdint>

namespace corvala {

// While one lives, SIGINT and SIGTERM set Stop() instead of ending the
// program, so that it can shut its instances down.
class CStopSignals {
public:
  CStopSignals();
  ~CStopSignals();
  CStopSignals(const CStopSignals &) = delete;
  CStopSignals &operator=(const CStopSignals &) = delete;
  const std::atomic<bool> &Stop() const;

private:
  void (*mOldInt)(int);
  void (*mOldTerm)(int);
};

// A base, so that the clock is built before the host that refers to it.
struct CSteadyClockHolder {
  CSteadyClock mSteadyClock;
};

// A host on the real clock that prints assertion reports as they arrive,
// for the subcommands that drive an instance in real time.
class CRealTimeHost : private CSteadyClockHolder, public CHost {
public:
  CRealTimeHost() : CHost(mSteadyClock) { ReportAssertionsToStderr(*this); }
};

// Runs the service loop until the duration ends or SIGINT/SIGTERM arrives.
uint64_t RunUntilInterrupted(CHost &host, const CRunOptions &options);

} // namespace corvala
