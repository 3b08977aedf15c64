// Turning the sender's input texts and numbers into what it sends: hex
// digits, dotted-quad addresses and the update period. Pure functions.
#pragma once

#include <cstdint>

// '0'-'9', 'a'-'f', 'A'-'F' give 0..15 in outNybble and true; anything else
// gives false and leaves outNybble alone.
bool HexCharToNybble(char c, uint8_t *outNybble);

// Length of a dotted-quad address at the start of inString, 0 when there is
// none. outMoreData says whether anything follows what was read. Lenient, as
// the menu lines need: a run of dots counts as one separator and a dot right
// after the fourth group is read along.
uint32_t IsValidNumericIPAddress(const char *inString, bool *outMoreData);

// True when the whole text is exactly four dot-separated groups of one to
// three digits, each at most 255; the address bytes in order go to outAddress.
bool ParseDottedQuad(const char *inText, uint8_t outAddress[4]);

// Milliseconds between two sends for an update frequency in hertz: 0 (no
// limit) for 0, negative, NaN or infinite values; 1000 / f truncated
// otherwise, the largest period when that does not fit in 32 bits.
uint32_t UpdatePeriodMs(float inFrequency);
