#include "nodes/interface_share.h"

bool CInterfaceShare::PollDue(uint32_t inNowMs) {
  if (mPolled && int32_t(inNowMs - mNextPollTime) < 0) return false;
  mPolled = true;
  mNextPollTime = inNowMs + kDiscoveryPollIntervalMs;
  return true;
}

bool CInterfaceShare::ReadDue(uint32_t &ioTurn) {
  const bool due = ioTurn == 0 || ioTurn == mTurn;
  if (ioTurn == mTurn && ++mTurn == 0) mTurn = 1;
  ioTurn = mTurn;
  return due;
}
