/*
 * Copies one actor description into the host's ActorInfo, field by field, for the GetActorInfo
 * export; the host word is set from a constant, and the slots the description has no callback for
 * are nulled.
 */
#include "host/entry.h"

void FillActorInfo(const CActorEntry &inEntry, ActorInfo *outActorParams) {
  if (outActorParams == nullptr) return;
  ActorInfo &a = *outActorParams;
  a.mActorClass = inEntry.mActorClass;
  a.mActorID = inEntry.mActorID;
  a.mHostWord = kActorHostWord;
  a.mActorName = inEntry.mActorName;
  a.mGetParameterString = inEntry.mGetParameterString;
  a.mGetHelpString = inEntry.mGetHelpString;
  a.mCreateActor = inEntry.mCreateActor;
  a.mDisposeActor = inEntry.mDisposeActor;
  a.mActivateActor = inEntry.mActivateActor;
  a.mHandlePropertyChangeValue = inEntry.mHandlePropertyChangeValue;
  for (OtherActorProc &slot : a.mNulledSlots1) slot = nullptr;
  a.mGetActorDefinedArea = inEntry.mGetActorDefinedArea;
  a.mDrawActorDefinedArea = inEntry.mDrawActorDefinedArea;
  a.mNulledSlot2 = nullptr;
  // If either pop-up callback is set, both are copied, so a set one paired with a null one writes
  // that null into its slot too.
  if (inEntry.mPropertyGetPopupMenuInfo != nullptr || inEntry.mPropertyPopupMenuSelect != nullptr) {
    a.mPropertyGetPopupMenuInfo = inEntry.mPropertyGetPopupMenuInfo;
    a.mPropertyPopupMenuSelect = inEntry.mPropertyPopupMenuSelect;
  }
}
