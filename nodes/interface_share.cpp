#include "nodes/interface_share.h"

bool CInterfaceShare::PollDue(uint32_t inNowMs) {
  if (mPolled && int32_t(inNowMs - mNextPollTime) < 0) return false;
  mPolled = true;
  mNextPollTime = inNowMs + kDiscoveryPollIntervalMs;
  return true;
}
