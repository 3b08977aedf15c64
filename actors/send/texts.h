// The sender's property definition string and help texts.
#pragma once

#include <cstddef>

extern const char sPropertyDefinitionString[];
extern const char *const sHelpStrings[];
extern const size_t kHelpStringCount;
