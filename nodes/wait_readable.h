// Waits until one of a node's descriptors is readable, without fd_set limits.
#pragma once

#include <cstdint>

// > 0: one is readable; 0: timed out; < 0: the wait failed.
int WaitReadable(const int32_t *inDescriptors, int inCount, int32_t inMicroseconds);

// A wait in whole milliseconds, for systems that take no finer one: rounded
// up, so that a short wait never becomes none.
int WaitMilliseconds(int32_t inMicroseconds);
