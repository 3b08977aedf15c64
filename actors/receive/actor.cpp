// Beamcatch: an Art-Net node with one output port whose DMX shows up as the
// actor's channel outputs. The node is built at the next service message
// after any change of universe, name or interface, tried again while it
// cannot be built, and built anew when its interface address goes.
#include "actors/receive/actor.h"

#include "actors/receive/channel_outputs.h"
#include "actors/receive/texts.h"
#include "host/assertion.h"
#include "host/entry.h"
#include "host/help.h"
#include "host/picture.h"
#include "host/record.h"
#include "host/text.h"
#include "nodes/artnet_manager.h"
#include "artnet/port_address.h"
#include "nodes/port_binding.h"

#include <span>

namespace {

const CBindingKind kBinding{CArtNetNode::kReceiveNode, kActorName, kOutActive, kOutIntfAddr, kOutSubnet, kOutUniverse};

void DropNode(CorvalaParameters *ip, PluginInfo *info) {
  ReleasePort(ip, kBinding, *info);
  info->mLastDataCount = 0; // the next port counts its frames afresh
}

void RebuildNode(CorvalaParameters *ip, PluginInfo *info) {
  info->mLastDataCount = 0; // the next port counts its frames afresh
  RebuildPort(ip, kBinding, *info, info->mIntfAddr, info->mUniverse, info->mNodeName);
}

void ReceiveMessage(CorvalaParameters *ip, uint32_t, uint16_t, const uint8_t *, uint32_t, intptr_t inRefCon) {
  PluginInfo *info = InfoOf(reinterpret_cast<ActorInfo *>(inRefCon));
  if (info == nullptr) return;
  // Frames synced in the last tick show now, in every instance alike.
  if (sArtNetManager != nullptr) sArtNetManager->BeginServiceMessage(info->mTickMark, ip->mCurrentTime);
  if (info->mNeedsRebuild || info->mUpkeep.NeedsBuild(info->mArtNetPort, ip->mCurrentTime)) RebuildNode(ip, info);
  ShowSyncMode(ip, info);
  if (info->mArtNetPort == nullptr) return;
  // What this read delivers reaches the outputs at the next message; one
  // read per tick serves every instance on the interface.
  ShowNewDMXData(ip, info);
  if (CArtNetNode *node = info->mArtNetPort->GetNode()) node->ReadForTick(info->mReadMark, ip->mCurrentTime);
}

const char *GetParameterString(CorvalaParameters *, ActorInfo *) { return sPropertyDefinitionString; }

void GetHelpString(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType, uint16_t inPropertyIndex1,
                   char *outParamaterString, uint32_t inMaxCharacters) {
  uint16_t index1 = inPropertyIndex1;
  if (inPropertyType == kPropertyTypeOutput && index1 > kChannelOutputHelpIndex1) index1 = kChannelOutputHelpIndex1;
  CopyHelpString(ip, inActorInfo, inPropertyType, index1, std::span(sHelpStrings, kHelpStringCount), outParamaterString,
                 inMaxCharacters);
}

void CreateActor(CorvalaParameters *ip, ActorInfo *ioActorInfo) {
  // Counted even without a record: DisposeActor uncounts every instance.
  PluginInfo *info = AttachNewRecord<PluginInfo>(ip, ioActorInfo);
  CORV_CHECK_TEXT(ip, info != nullptr, "info != NULL", kActorName);
  RetainArtNetManager();
}

void DisposeActor(CorvalaParameters *ip, ActorInfo *ioActorInfo) {
  PluginInfo *info = InfoOf(ioActorInfo);
  if (info == nullptr) {
    ReportAssertion(ip, "info != NULL", kActorName, __LINE__);
    ReportAssertion(ip, "ioActorInfo->mActorDataPtr != NULL", kActorName, __LINE__);
  } else {
    delete info->mChanList; // only still there when the host never deactivated
    ip->mCallbacks->FreeMemory(info);
    ioActorInfo->mActorDataPtr = nullptr;
  }
  ReleaseArtNetManager();
}

void ActivateActor(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inActivate) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr) return;
  CorvalaCallbacks &cb = *ip->mCallbacks;
  // Activating twice must not leak the receiver or the port claim.
  if (info->mMessageReceiver != nullptr) {
    cb.DisposeMessageReceiver(info->mMessageReceiver);
    info->mMessageReceiver = nullptr;
  }
  DropNode(ip, info);
  ShowSyncMode(ip, info);
  delete info->mChanList;
  info->mChanList = nullptr;
  info->mChanCount = 0;
  if (inActivate == 0) return;

  info->mIntfAddr[0] = '\0';
  info->mUniverse = 0;
  info->mNeedsRebuild = true;
  info->mLastDataCount = 0;
  info->mMessageReceiver = cb.CreateMessageReceiver(&ReceiveMessage, 0, kServiceMessageMask, nullptr, nullptr,
                                                    reinterpret_cast<intptr_t>(inActorInfo));
}

void HandlePropertyChangeValue(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inPropertyIndex1, Value *,
                               Value *inNewValue, uint8_t) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr) return;
  switch (inPropertyIndex1) {
  case kInUniverse:
    DropNode(ip, info);
    if (inNewValue != nullptr) info->mUniverse = artnet_port_address_clamp(inNewValue->u.ival);
    info->mNeedsRebuild = true;
    break;
  case kInNodeName:
    DropNode(ip, info);
    if (const char *text = TextOf(inNewValue)) CopyText(info->mNodeName, sizeof info->mNodeName, text);
    info->mNeedsRebuild = true;
    break;
  case kInIntfAddr:
    DropNode(ip, info);
    CopyText(info->mIntfAddr, sizeof info->mIntfAddr, TextOf(inNewValue)); // no text: the first interface
    info->mNeedsRebuild = true;
    break;
  case kInChannels:
    ChangeChannelList(ip, info, inNewValue);
    break;
  default:
    break;
  }
}

const CActorEntry kBeamcatch{
    FourCharCode("comm"),  FourCharCode("ArNR"), kActorName,     &GetParameterString,        &GetHelpString,
    &CreateActor,          &DisposeActor,        &ActivateActor, &HandlePropertyChangeValue, &GetActorDefinedArea,
    &DrawActorDefinedArea,
};

} // namespace

CORVALA_ACTOR_ENTRY_POINT(kBeamcatch)
