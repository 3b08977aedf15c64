// The nodes' socket wait: the engine's one wait (artnet/for_nodes.h), which
// takes any descriptor and rounds up to whole milliseconds where a system
// waits no finer.
#pragma once

#include "artnet/for_nodes.h"

#include <cstdint>

// > 0: one is readable; 0: timed out; < 0: the wait failed.
inline int WaitReadable(const int32_t *inDescriptors, int inCount, int32_t inMicroseconds) {
  return artnet_wait_readable(inDescriptors, inCount, inMicroseconds);
}

inline int WaitMilliseconds(int32_t inMicroseconds) { return artnet_wait_milliseconds(inMicroseconds); }
