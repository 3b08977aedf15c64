// The actor picture: one per plug-in, loaded at the first area request of any
// instance and kept for the life of the plug-in.
#pragma once

#include "host/corvala.h"

extern ActorPictInfo gPictInfo;

uint8_t GetActorDefinedArea(CorvalaParameters *ip, ActorInfo *inActorInfo, int16_t *outTopAreaWidth,
                            int16_t *outTopAreaMinHeight, int16_t *outBotAreaHeight, int16_t *outBotAreaMinWidth);

// Draws the picture into part 1 once it is loaded; draws nothing otherwise.
void DrawActorDefinedArea(CorvalaParameters *ip, ActorInfo *inActorInfo, void *inUnused,
                          uint16_t inActorDefinedAreaPart, uint16_t inUnusedWord, Rect *inADAArea, Rect *inUnusedRect,
                          uint8_t inSelected);
