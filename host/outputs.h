// Setting output values: what every actor does to show its state.
#pragma once

#include "host/corvala.h"

// Clears a local Value, has the host make it a string holding inText (null
// counts as the empty text), sets output inIndex1 and releases the Value.
// Returns the host's result of SetOutputPropertyValue.
int16_t SetStringOutput(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inIndex1, const char *inText);

// Sets an integer, boolean or trigger output (inType) to inValue.
int16_t SetNumberOutput(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inIndex1, uint16_t inType,
                        int32_t inValue);
