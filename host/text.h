// Text and Value helpers shared by the plug-ins.
#pragma once

#include "host/corvala.h"

#include <cstddef>

// Copies at most capacity - 1 characters and always terminates; writes
// nothing when capacity is 0 and copies nothing from a null source.
// Returns the number of characters copied.
size_t CopyText(char *outText, size_t capacity, const char *inText);

// The text of a string Value, or null when it has none (null Value or null u.str).
const char *StringValueText(const Value *inValue);

// The text of a Value that is a string, as inputs deliver it; null for a null
// Value, one without text, or a Value of any other type, whose u holds a
// number and is never looked into.
const char *TextOf(const Value *inValue);

// Type 0 and the whole of u zero, as a Value must be before it receives a string.
void ClearValue(Value *ioValue);
