// Setting a string output: the Value comes from the host and goes back to it.
#pragma once

#include "host/corvala.h"

// Clears a local Value, has the host make it a string holding inText (null
// counts as the empty text), sets output inIndex1 and releases the Value.
// Returns the host's result of SetOutputPropertyValue.
int16_t SetStringOutput(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inIndex1,
                        const char *inText);
