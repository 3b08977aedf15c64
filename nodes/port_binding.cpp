/*
 * Binds an actor instance to a port through sArtNetManager and shows the result in its outputs.
 * RebuildPort gives the old port back, claims a new one through BuildReportingOnce, then sets the
 * four status outputs. When inputs changed, the upkeep is restarted before the claim, so a failure
 * with the new inputs is reported even if it reads the same as before.
 */
#include "nodes/port_binding.h"

#include "host/assertion.h"
#include "host/outputs.h"
#include "nodes/artnet_manager.h"
#include "artnet/port_address.h"

void ReleasePort(CorvalaParameters *ip, const CBindingKind &inKind, CPortBinding &ioBinding) {
  CORV_CHECK_TEXT(ip, sArtNetManager != nullptr, "sArtNetManager != NULL", inKind.mModule);
  // The check above only reports, so both the null manager and the unbound cases end here.
  if (ioBinding.mArtNetPort == nullptr) return;
  if (sArtNetManager != nullptr) sArtNetManager->DisposeArtNetPort(ioBinding.mArtNetPort);
  ioBinding.mArtNetPort = nullptr;
  SetStringOutput(ip, ioBinding.mActorInfo, inKind.mOutIntfAddr, "");
}

namespace {

void ClaimPort(CorvalaParameters *ip, const CBindingKind &inKind, CPortBinding &ioBinding, const char *inIntfAddr,
               uint16_t inUniverse, const char *inNodeName) {
  CORV_CHECK_TEXT(ip, sArtNetManager != nullptr, "sArtNetManager != NULL", inKind.mModule);
  if (sArtNetManager == nullptr) return;
  ioBinding.mArtNetPort = BuildReportingOnce(ioBinding.mUpkeep, [&] {
    return sArtNetManager->CreateArtNetPortWithParams(ip, inKind.mNodeType, inIntfAddr, inUniverse, inNodeName);
  });
}

} // namespace

void RebuildPort(CorvalaParameters *ip, const CBindingKind &inKind, CPortBinding &ioBinding, const char *inIntfAddr,
                 uint16_t inUniverse, const char *inNodeName) {
  const bool inputsChanged = ioBinding.mNeedsRebuild;
  const bool wasBound = ioBinding.mArtNetPort != nullptr;
  // Restart clears the stored failure digest, so the new inputs' first failure is written out.
  if (inputsChanged) ioBinding.mUpkeep.Restart(ip->mCurrentTime);
  ioBinding.mNeedsRebuild = false;
  // Giving the old claim back first keeps the binding at one claim per instance, even when the
  // same slot is claimed again.
  ReleasePort(ip, inKind, ioBinding);
  ClaimPort(ip, inKind, ioBinding, inIntfAddr, inUniverse, inNodeName);
  // A retry that failed again, with no input change and no previous port, skips the outputs: they
  // already show unbound.
  if (!inputsChanged && !wasBound && ioBinding.mArtNetPort == nullptr) return;
  CArtNetNode *node = ioBinding.mArtNetPort != nullptr ? ioBinding.mArtNetPort->GetNode() : nullptr;
  ActorInfo *actor = ioBinding.mActorInfo;
  SetStringOutput(ip, actor, inKind.mOutIntfAddr, node != nullptr ? node->GetActualNodeIPAddress().c_str() : "");
  SetNumberOutput(ip, actor, inKind.mOutOn, kValueTypeBool, ioBinding.mArtNetPort != nullptr ? 1 : 0);
  // Sub-net and universe come from the requested Port-Address, so they show even while unbound.
  SetNumberOutput(ip, actor, inKind.mOutSubnet, kValueTypeInt, artnet_port_address_subnet(inUniverse));
  SetNumberOutput(ip, actor, inKind.mOutUniverse, kValueTypeInt, artnet_port_address_universe(inUniverse));
}
