// The host's millisecond clock as the nodes see it. Where one host tick
// ends and the next begins, seen from the service messages of a plug-in's
// instances: the host time moved on, or an instance is served a second time
// at the same time. ArtSync is sent, synced frames are shown and an
// interface's sockets are read at the first message of a tick (a read's tick
// is counted per interface). And work done at most once per interval.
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

// At most once per interval on the host's wrapping millisecond clock: a
// wrapping difference, so that it goes on across the clock's wrap.
class CHostInterval {
public:
  explicit constexpr CHostInterval(uint32_t inIntervalMs) : mIntervalMs(inIntervalMs) {}

  // True at once the first time (and after Reset), then once per interval.
  bool Due(uint32_t inNowMs) {
    if (mStarted && int32_t(inNowMs - mNextMs) < 0) return false;
    Restart(inNowMs);
    return true;
  }
  // The next one is due a whole interval after inNowMs.
  void Restart(uint32_t inNowMs) {
    mStarted = true;
    mNextMs = inNowMs + mIntervalMs;
  }
  // The next one is due at once.
  void Reset() { mStarted = false; }

private:
  uint32_t mIntervalMs;
  bool mStarted = false;
  uint32_t mNextMs = 0;
};
