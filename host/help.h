// Help texts: the host says which entry of the actor's table belongs to a
// property; the entry is copied bounded and terminated.
#pragma once

#include "host/corvala.h"

#include <span>

// Entry index of the table, or "" when the index lies beyond it.
const char *HelpTextAt(std::span<const char *const> inTable, uint32_t inIndex);

// Asks the host for the help index of (inPropertyType, inPropertyIndex1) and
// copies that entry into outText: at most inMaxCharacters - 1 characters and a
// NUL. Nothing is written when inMaxCharacters is 0; an index beyond the
// table gives the empty text.
void CopyHelpString(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType, uint16_t inPropertyIndex1,
                    std::span<const char *const> inTable, char *outText, uint32_t inMaxCharacters);
