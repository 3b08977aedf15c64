// Waits until one descriptor is readable, without fd_set limits.
#pragma once

#include <cstdint>

// > 0: readable; 0: timed out; < 0: the wait failed.
int WaitReadable(int32_t inDescriptor, int32_t inMicroseconds);
