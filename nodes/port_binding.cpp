#include "nodes/port_binding.h"

#include "host/assertion.h"
#include "host/outputs.h"
#include "nodes/artnet_manager.h"
#include "nodes/port_address.h"

void ReleasePort(CorvalaParameters *ip, const CBindingKind &inKind, CPortBinding &ioBinding) {
  CORV_CHECK_TEXT(ip, sArtNetManager != nullptr, "sArtNetManager != NULL", inKind.mModule);
  if (ioBinding.mArtNetPort == nullptr) return;
  if (sArtNetManager != nullptr) sArtNetManager->DisposeArtNetPort(ioBinding.mArtNetPort);
  ioBinding.mArtNetPort = nullptr;
  SetStringOutput(ip, ioBinding.mActorInfo, inKind.mOutIntfAddr, "");
}

void ClaimPort(CorvalaParameters *ip, const CBindingKind &inKind, CPortBinding &ioBinding, const char *inIntfAddr,
               uint16_t inUniverse, const char *inNodeName) {
  CORV_CHECK_TEXT(ip, sArtNetManager != nullptr, "sArtNetManager != NULL", inKind.mModule);
  if (sArtNetManager == nullptr) return;
  ioBinding.mArtNetPort = BuildReportingOnce(ioBinding.mUpkeep, [&] {
    return sArtNetManager->CreateArtNetPortWithParams(ip, inKind.mNodeType, inIntfAddr, inUniverse, inNodeName);
  });
}

void RebuildPort(CorvalaParameters *ip, const CBindingKind &inKind, CPortBinding &ioBinding, uint16_t inUniverse,
                 const std::function<void()> &inClaim) {
  const bool inputsChanged = ioBinding.mNeedsRebuild;
  const bool wasBound = ioBinding.mArtNetPort != nullptr;
  if (inputsChanged) ioBinding.mUpkeep.Restart(ip->mCurrentTime);
  ioBinding.mNeedsRebuild = false;
  inClaim();
  if (!inputsChanged && !wasBound && ioBinding.mArtNetPort == nullptr) return;
  CArtNetNode *node = ioBinding.mArtNetPort != nullptr ? ioBinding.mArtNetPort->GetNode() : nullptr;
  ActorInfo *actor = ioBinding.mActorInfo;
  SetStringOutput(ip, actor, inKind.mOutIntfAddr, node != nullptr ? node->GetActualNodeIPAddress().c_str() : "");
  SetNumberOutput(ip, actor, inKind.mOutOn, kValueTypeBool, ioBinding.mArtNetPort != nullptr ? 1 : 0);
  SetNumberOutput(ip, actor, inKind.mOutSubnet, kValueTypeInt, SubNetOf(inUniverse));
  SetNumberOutput(ip, actor, inKind.mOutUniverse, kValueTypeInt, UniverseOf(inUniverse));
}
