/*
 * Shares one actor picture among all instances: an area request loads it through the host once and
 * reports its size as the top area, and drawing hands it to the host for part 1.
 */
#include "host/picture.h"

ActorPictInfo gPictInfo = {};

uint8_t GetActorDefinedArea(CorvalaParameters *ip, ActorInfo *inActorInfo, int16_t *outTopAreaWidth,
                            int16_t *outTopAreaMinHeight, int16_t *outBotAreaHeight, int16_t *outBotAreaMinWidth) {
  // While mLoaded stays 0, each request tries to load again, for example when the host has no
  // loader.
  if (gPictInfo.mLoaded == 0 && ip != nullptr && ip->mCallbacks != nullptr &&
      ip->mCallbacks->LoadActorPicture != nullptr) {
    ip->mCallbacks->LoadActorPicture(inActorInfo, 0, &gPictInfo);
  }
  if (outTopAreaWidth != nullptr) *outTopAreaWidth = gPictInfo.mWidth;
  if (outTopAreaMinHeight != nullptr) *outTopAreaMinHeight = gPictInfo.mHeight;
  // There is no bottom area: its height and minimum width are both 0.
  if (outBotAreaHeight != nullptr) *outBotAreaHeight = 0;
  if (outBotAreaMinWidth != nullptr) *outBotAreaMinWidth = 0;
  return 1;
}

void DrawActorDefinedArea(CorvalaParameters *ip, ActorInfo *inActorInfo, void *, uint16_t inActorDefinedAreaPart,
                          uint16_t, Rect *inADAArea, Rect *, uint8_t inSelected) {
  if (inActorDefinedAreaPart != 1 || gPictInfo.mLoaded == 0) return;
  if (ip == nullptr || ip->mCallbacks == nullptr || ip->mCallbacks->DrawActorPicture == nullptr) return;
  ip->mCallbacks->DrawActorPicture(inActorInfo, inSelected, inADAArea, &gPictInfo);
}
