// An instance's record: a type derived from PluginInfoHead, allocated by the
// host and hung on the instance's ActorInfo.
#pragma once

#include "host/corvala.h"

#include <new>

// Allocates the record zero-filled through the host, constructs it and
// attaches it to the instance. Null, and nothing attached, when the host has
// no memory.
template <class TInfo> TInfo *AttachNewRecord(CorvalaParameters *ip, ActorInfo *ioActorInfo) {
  void *memory = ip->mCallbacks->AllocateMemory(sizeof(TInfo), 1);
  if (memory == nullptr) return nullptr;
  TInfo *info = new (memory) TInfo{};
  info->mActorInfo = ioActorInfo;
  ioActorInfo->mActorDataPtr = info;
  return info;
}

// The record of an instance; null for a null instance or one without a record.
template <class TInfo> TInfo *RecordOf(ActorInfo *inActorInfo) {
  return inActorInfo != nullptr ? static_cast<TInfo *>(inActorInfo->mActorDataPtr) : nullptr;
}
