// Where one host tick ends and the next begins, seen from the service
// messages of a plug-in's instances: the host time moved on, or an instance
// is served a second time at the same time. ArtSync is sent, synced frames
// are shown and an interface's sockets are read at the first message of a
// tick (a read's tick is counted per interface).
#pragma once

#include <cstdint>

struct CHostTick {
  uint32_t mNumber = 0; // 0: no tick yet; an instance's mark starts at 0
  uint32_t mTime = 0;

  // True when this message opens a new tick. ioInstanceMark is the
  // instance's own record of the tick it was last served in.
  bool Begin(uint32_t &ioInstanceMark, uint32_t inNowMs) {
    const bool fresh = mNumber == 0 || inNowMs != mTime || ioInstanceMark == mNumber;
    if (fresh) {
      mTime = inNowMs;
      if (++mNumber == 0) mNumber = 1;
    }
    ioInstanceMark = mNumber;
    return fresh;
  }
};
