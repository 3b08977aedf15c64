// Ids of the channel outputs the receiver adds: "ot" and two characters from
// the output's index1.
#pragma once

#include "host/corvala.h"

// 0..99: "ot07"; 100..775: "otAA".."otZZ"; 776..1451: "otaa".."otzz". Other
// indexes are reported and get "ot" and two zero bytes.
uint32_t ChannelOutputId(CorvalaParameters *ip, int32_t inIndex);
