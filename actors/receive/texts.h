// The receiver's property definition string and help texts.
#pragma once

#include <cstddef>

extern const char sPropertyDefinitionString[];
extern const char *const sHelpStrings[];
extern const size_t kHelpStringCount;

// Every channel output shares the help text of the first one.
constexpr unsigned kChannelOutputHelpIndex1 = 6;
