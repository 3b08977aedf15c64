// The exported entry point: GetActorInfo fills the host's ActorInfo from one
// description per actor and touches nothing else.
#pragma once

#include "host/corvala.h"

#if defined(_WIN32)
#define CORVALA_EXPORT extern "C" __declspec(dllexport)
#else
#define CORVALA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

struct CActorEntry {
  uint32_t mActorClass;
  uint32_t mActorID;
  const char *mActorName;
  GetParameterStringProc mGetParameterString;
  GetHelpStringProc mGetHelpString;
  CreateActorProc mCreateActor;
  DisposeActorProc mDisposeActor;
  ActivateActorProc mActivateActor;
  HandlePropertyChangeValueProc mHandlePropertyChangeValue;
  GetActorDefinedAreaProc mGetActorDefinedArea;
  DrawActorDefinedAreaProc mDrawActorDefinedArea;
  // Only an actor with pop-up menus sets these; otherwise both slots stay untouched.
  PropertyGetPopupMenuInfoProc mPropertyGetPopupMenuInfo = nullptr;
  PropertyPopupMenuSelectProc mPropertyPopupMenuSelect = nullptr;
};

constexpr uint32_t kActorHostWord = 256;

void FillActorInfo(const CActorEntry &inEntry, ActorInfo *outActorParams);

// Defines the exported GetActorInfo of a plug-in from its CActorEntry.
#define CORVALA_ACTOR_ENTRY_POINT(entry)                                                                               \
  CORVALA_EXPORT void GetActorInfo(void *, ActorInfo *outActorParams) { FillActorInfo(entry, outActorParams); }
