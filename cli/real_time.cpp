// The stop signals and the run until interrupted; see real_time.h.
#include "cli/real_time.h"

#include <csignal>

namespace corvala {

namespace {

// One flag is shared by every CStopSignals, and each constructor clears it.
std::atomic<bool> sStopRequested{false};

extern "C" void OnStopSignal(int) { sStopRequested.store(true); }

} // namespace

CStopSignals::CStopSignals() {
  sStopRequested.store(false);
  mOldInt = std::signal(SIGINT, OnStopSignal);
  mOldTerm = std::signal(SIGTERM, OnStopSignal);
}

CStopSignals::~CStopSignals() {
  // The handlers that were in place before construction are put back.
  std::signal(SIGINT, mOldInt);
  std::signal(SIGTERM, mOldTerm);
}

const std::atomic<bool> &CStopSignals::Stop() const { return sStopRequested; }

uint64_t RunUntilInterrupted(CHost &host, const CRunOptions &options) {
  // The signal handlers stay installed only while the service loop runs.
  CStopSignals signals;
  return RunServiceLoop(host, options.mRateHz, options.mDurationMs, signals.Stop());
}

} // namespace corvala
