// Beamcast: sends one DMX universe, given as hexadecimal text, as a broadcast
// or by unicast to one node. The binding to a node is made at the first
// service message or raw_dmx value after any change of universe or interface,
// tried again while it fails, and made anew when its interface address goes.
#include "actors/send/actor.h"

#include "actors/send/input_values.h"
#include "actors/send/node_menu.h"
#include "actors/send/texts.h"
#include "actors/send/transmit.h"
#include "host/assertion.h"
#include "host/entry.h"
#include "host/help.h"
#include "host/picture.h"
#include "host/record.h"
#include "host/text.h"
#include "nodes/artnet_manager.h"
#include "artnet/port_address.h"
#include "nodes/port_binding.h"

#include <cstring>
#include <span>

namespace {

const CBindingKind kBinding{CArtNetNode::kSendNode, kActorName, kOutReady, kOutIntfAddr, kOutSubnet, kOutUniverse};

void DisposeArtNet(CorvalaParameters *ip, ActorInfo *inActorInfo) {
  if (PluginInfo *info = InfoOf(inActorInfo)) ReleasePort(ip, kBinding, *info);
}

// Claims a port for the instance's universe and interface and shows the
// result; run before a send when an input change asked for it, and at the
// service message when a failed binding is tried again or the interface
// address has gone.
void ArtNetRebuild(CorvalaParameters *ip, ActorInfo *inActorInfo) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr) return;
  RebuildPort(ip, kBinding, *info, info->mIntfAddr, info->mUniverse, "");
}

void ReceiveMessage(CorvalaParameters *ip, uint32_t inMessageMask, uint16_t, const uint8_t *, uint32_t,
                    intptr_t inRefCon) {
  ActorInfo *actorInfo = reinterpret_cast<ActorInfo *>(inRefCon);
  PluginInfo *info = InfoOf(actorInfo);
  if (info == nullptr) return;
  // Closes the last tick with its ArtSync before this one's frames go out.
  if (sArtNetManager != nullptr) sArtNetManager->BeginServiceMessage(info->mTickMark, ip->mCurrentTime);
  if (info->mNeedsRebuild || info->mUpkeep.NeedsBuild(info->mArtNetPort, ip->mCurrentTime))
    ArtNetRebuild(ip, actorInfo);
  ServiceTransmission(ip, actorInfo, inMessageMask);
}

const char *GetParameterString(CorvalaParameters *, ActorInfo *) { return sPropertyDefinitionString; }

void GetHelpString(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType, uint16_t inPropertyIndex1,
                   char *outParamaterString, uint32_t inMaxCharacters) {
  CopyHelpString(ip, inActorInfo, inPropertyType, inPropertyIndex1, std::span(sHelpStrings, kHelpStringCount),
                 outParamaterString, inMaxCharacters);
}

void CreateActor(CorvalaParameters *ip, ActorInfo *ioActorInfo) {
  // Counted even without a record: DisposeActor uncounts every instance.
  PluginInfo *info = AttachNewRecord<PluginInfo>(ip, ioActorInfo);
  CORV_CHECK_TEXT(ip, info != nullptr, "info != nil", kActorName);
  RetainArtNetManager();
}

void DisposeActor(CorvalaParameters *ip, ActorInfo *ioActorInfo) {
  PluginInfo *info = InfoOf(ioActorInfo);
  CORV_CHECK_TEXT(ip, info != nullptr, "info != nil", kActorName);
  if (info != nullptr && info->mMessageReceiver != nullptr) {
    ip->mCallbacks->DisposeMessageReceiver(info->mMessageReceiver);
    info->mMessageReceiver = nullptr;
  }
  CORV_CHECK_TEXT(ip, ioActorInfo->mActorDataPtr != nullptr, "ioActorInfo->mActorDataPtr != nil", kActorName);
  if (ioActorInfo->mActorDataPtr != nullptr) {
    ip->mCallbacks->FreeMemory(ioActorInfo->mActorDataPtr);
    ioActorInfo->mActorDataPtr = nullptr;
  }
  ReleaseArtNetManager();
}

void ActivateActor(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inActivate) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr) return;
  CorvalaCallbacks &cb = *ip->mCallbacks;
  if (inActivate == 0) {
    if (info->mMessageReceiver != nullptr) {
      cb.DisposeMessageReceiver(info->mMessageReceiver);
      info->mMessageReceiver = nullptr;
    }
    DisposeArtNet(ip, inActorInfo);
    return;
  }
  CORV_CHECK_TEXT(ip, info->mMessageReceiver == nullptr, "info->mMessageReceiver == nil", kActorName);
  // Activated twice: give back the receiver and the port claim first, or
  // both would outlive the instance.
  if (info->mMessageReceiver != nullptr) {
    cb.DisposeMessageReceiver(info->mMessageReceiver);
    info->mMessageReceiver = nullptr;
    DisposeArtNet(ip, inActorInfo);
  }
  info->mMessageReceiver = cb.CreateMessageReceiver(&ReceiveMessage, 0, kServiceMessageMask, inActorInfo, nullptr,
                                                    reinterpret_cast<intptr_t>(inActorInfo));
  info->mIntfAddr[0] = '\0';
  info->mUniverse = 0;
  info->mUpdatePeriod = 0;
  std::memset(info->mDMXFrame, 0, sizeof info->mDMXFrame);
  info->mNeedsRebuild = true;
  info->mArtNetPort = nullptr;
  info->mSendPending = false;
  info->mLastSendTime = 0;
  info->mFrameSent = false;
  info->mSync = false;
}

void HandlePropertyChangeValue(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inPropertyIndex1, Value *,
                               Value *inNewValue, uint8_t) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr || inNewValue == nullptr) return;
  switch (inPropertyIndex1) {
  case kInNodeName:
    CopyText(info->mNodeName, sizeof info->mNodeName, TextOf(inNewValue));
    info->mDestination = ClassifyDestination(info->mNodeName);
    break;
  case kInUniverse:
    DisposeArtNet(ip, inActorInfo);
    info->mUniverse = artnet_port_address_clamp(inNewValue->u.ival);
    info->mNeedsRebuild = true;
    break;
  case kInIntfAddr:
    DisposeArtNet(ip, inActorInfo);
    CopyText(info->mIntfAddr, sizeof info->mIntfAddr, TextOf(inNewValue));
    info->mNeedsRebuild = true;
    break;
  case kInUpdate:
    info->mUpdatePeriod = UpdatePeriodMs(inNewValue->u.fval);
    break;
  case kInRawDMX:
    if (info->mNeedsRebuild) ArtNetRebuild(ip, inActorInfo);
    HandleRawDMX(ip, inActorInfo, inNewValue);
    break;
  case kInSync:
    info->mSync = SwitchIsOn(inNewValue);
    break;
  default:
    break;
  }
}

const CActorEntry kBeamcast{
    FourCharCode("comm"),
    FourCharCode("ANSN"),
    kActorName,
    &GetParameterString,
    &GetHelpString,
    &CreateActor,
    &DisposeActor,
    &ActivateActor,
    &HandlePropertyChangeValue,
    &GetActorDefinedArea,
    &DrawActorDefinedArea,
    &PropertyGetPopupMenuInfo,
    &PropertyPopupMenuSelect,
};

} // namespace

CORVALA_ACTOR_ENTRY_POINT(kBeamcast)
