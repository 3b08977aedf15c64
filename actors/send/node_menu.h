// The node_name pop-up menu: the nodes the instance's node has discovered, and
// a chosen line turned back into a node name.
#pragma once

#include "host/corvala.h"

void PropertyGetPopupMenuInfo(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType,
                              uint16_t inPropertyIndex1, char *outMenuItemsString, uint32_t inMenuItemsStringBufferSize,
                              uint32_t *outCurrentlySelectedItem);
uint8_t PropertyPopupMenuSelect(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType,
                                uint16_t inPropertyIndex1, int32_t inMenuIndex1, const char *inSelectedItem,
                                Value *outValue);
