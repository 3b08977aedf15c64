/*
 * Spaces retries and interface checks with one CHostInterval. BuildReportingOnce sends the
 * engine's error reports into a vector while the build runs, then restores normal output. The held
 * reports are written unless the build failed again with the same FNV-1a digest as the previous
 * failure.
 */
#include "nodes/node_upkeep.h"

#include "artnet/for_nodes.h"
#include "nodes/artnet_node.h"
#include "nodes/artnet_port.h"

#include <string>
#include <vector>

namespace {

// FNV-1a over every report of one build, never 0 (0 is "no failure").
uint32_t Digest(const std::vector<std::string> &inReports) {
  uint32_t hash = 2166136261u;
  for (const std::string &report : inReports) {
    // The FNV-1a step: XOR the byte, then multiply by the 32-bit prime.
    for (char c : report) hash = (hash ^ uint8_t(c)) * 16777619u;
    hash = (hash ^ 0xFFu) * 16777619u; // keeps "ab","c" apart from "a","bc"
  }
  return hash != 0 ? hash : 1;
}

void Hold(const char *inMessage, void *inUser) {
  static_cast<std::vector<std::string> *>(inUser)->emplace_back(inMessage);
}

} // namespace

void CNodeUpkeep::Restart(uint32_t inNowMs) {
  mCheck.Restart(inNowMs);
  mLastFailure = 0;
}

bool CNodeUpkeep::Due(uint32_t inNowMs) { return mCheck.Due(inNowMs); }

bool CNodeUpkeep::NeedsBuild(CArtNetPort *inPort, uint32_t inNowMs) {
  CArtNetNode *node = inPort != nullptr ? inPort->GetNode() : nullptr;
  // A node already marked stale, perhaps by another instance, rebuilds at once without waiting for
  // the interval.
  if (node != nullptr && node->IsStale()) return true;
  if (!Due(inNowMs)) return false;
  return node == nullptr || node->InterfaceGone(inNowMs);
}

CArtNetPort *BuildReportingOnce(CNodeUpkeep &ioUpkeep, const std::function<CArtNetPort *()> &inBuild) {
  std::vector<std::string> reports;
  artnet_error_divert(&Hold, &reports);
  CArtNetPort *port = inBuild();
  artnet_error_divert(nullptr, nullptr);

  const uint32_t failure = port == nullptr ? Digest(reports) : 0;
  // Example: a first failure with digest D (last 0) is written; the same D again stays silent; a
  // success writes its reports and sets the last failure back to 0.
  if (port != nullptr || failure != ioUpkeep.mLastFailure)
    for (const std::string &report : reports) artnet_error_write(report.c_str());
  ioUpkeep.mLastFailure = failure;
  return port;
}
