/*
 * Returns whether the interface's discovery poll interval is due.
 */
#include "nodes/interface_share.h"

bool CInterfaceShare::PollDue(uint32_t inNowMs) { return mPoll.Due(inNowMs); }
