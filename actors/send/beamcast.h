// Beamcast, the sender actor: its per-instance record and the operations its
// source files share.
#pragma once

#include "host/corvala.h"

#include <cstdint>

// Forward declarations are enough here because the record holds only a pointer to the port and the
// manager is reached through a pointer.
class CArtNetManager;
class CArtNetPort;

constexpr const char *kActorName = "Beamcast";
constexpr uint32_t kDMXFrameLength = 512;
constexpr uint32_t kDiscoveryPollIntervalMs = 500;

// Inputs and outputs are numbered from 1 in these orders; handlers switch on these values as the
// property index1.
enum : uint16_t { kInNodeName = 1, kInUniverse, kInIntfAddr, kInUpdate, kInRawDMX };
enum : uint16_t { kOutReady = 1, kOutIntfAddr, kOutSubnet, kOutUniverse };

// The per-instance record; InfoOf reads it from mActorDataPtr of the host's ActorInfo.
struct PluginInfo {
  ActorInfo *mActorInfo;
  MessageReceiverRef mMessageReceiver;
  char mIntfAddr[256];
  char mNodeName[128];
  // This field is a single byte, so here a universe holds only 0..255.
  uint8_t mUniverse;
  uint32_t mUpdatePeriod;
  uint8_t mDMXFrame[kDMXFrameLength];
  bool mNeedsRebuild;
  CArtNetPort *mArtNetPort;
  uint32_t mNextPollTime;
  bool mSendPending;
  uint32_t mLastSendTime;
};

// One manager is shared by every instance in the process, and the use count records how many
// instances are holding on to it.
extern CArtNetManager *sArtNetManager;
extern int32_t sArtNetManagerUseCount;

// A null ActorInfo gives null instead of a dereference, so callers only need to check the result.
inline PluginInfo *InfoOf(ActorInfo *inActorInfo) {
  return inActorInfo != nullptr ? static_cast<PluginInfo *>(inActorInfo->mActorDataPtr) : nullptr;
}

// Properties and help.
const char *GetParameterString(CorvalaParameters *ip, ActorInfo *inActorInfo);
void GetHelpString(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType,
                   uint16_t inPropertyIndex1, char *outParamaterString, uint32_t inMaxCharacters);

// Lifecycle and the node binding.
void CreateActor(CorvalaParameters *ip, ActorInfo *ioActorInfo);
void DisposeActor(CorvalaParameters *ip, ActorInfo *ioActorInfo);
void ActivateActor(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inActivate);
void HandlePropertyChangeValue(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inPropertyIndex1,
                               Value *inOldValue, Value *inNewValue, uint8_t inFlag);
// The three binding operations; the universe and interface handlers call DisposeArtNet first and
// then set mNeedsRebuild.
void DisposeArtNet(CorvalaParameters *ip, ActorInfo *inActorInfo);
void CreateArtNet(CorvalaParameters *ip, ActorInfo *inActorInfo);
void ArtNetRebuild(CorvalaParameters *ip, ActorInfo *inActorInfo);

// The data path.
void HandleRawDMX(CorvalaParameters *ip, ActorInfo *inActorInfo, const Value *inNewValue);
void TransmitArtNet(CorvalaParameters *ip, ActorInfo *inActorInfo);
void ReceiveMessage(CorvalaParameters *ip, uint32_t inMessageMask, uint16_t inPortIndex1, const uint8_t *inData,
                    uint32_t inLength, intptr_t inRefCon);

// The node-name pop-up menu.
void PropertyGetPopupMenuInfo(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType,
                              uint16_t inPropertyIndex1, char *outMenuItemsString,
                              uint32_t inMenuItemsStringBufferSize, uint32_t *outCurrentlySelectedItem);
uint8_t PropertyPopupMenuSelect(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType,
                                uint16_t inPropertyIndex1, int32_t inMenuIndex1, const char *inSelectedItem,
                                Value *outValue);
