// The sender's data path: raw_dmx text into the frame, the rate limit, and the
// service message's share of the work (deferred sends, keep-alive repeats,
// discovery polls).
#pragma once

#include "host/corvala.h"

// A new raw_dmx value: decode it and send, or hold it for the rate limit;
// dropped while there is no port. A binding that is due is the caller's to
// make first.
void HandleRawDMX(CorvalaParameters *ip, ActorInfo *inActorInfo, const Value *inNewValue);

// Sends the frame now if the update period has passed; otherwise marks it pending.
void TransmitArtNet(CorvalaParameters *ip, ActorInfo *inActorInfo);

// At every service message: the interface's discovery poll when due and its
// read for this tick (both shared by the instances on it), then a pending
// frame, or else the last frame again once the keep-alive period has passed.
void ServiceTransmission(CorvalaParameters *ip, ActorInfo *inActorInfo, uint32_t inMessageMask);
