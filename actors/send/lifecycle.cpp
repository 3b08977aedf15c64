// Creating, activating and disposing instances, their inputs, and the node
// binding that a change of universe or interface drops and rebuilds.
#include "actors/send/beamcast.h"

#include "actors/send/input_values.h"
#include "host/assertion.h"
#include "host/entry.h"
#include "host/picture.h"
#include "host/string_output.h"
#include "host/text.h"
#include "nodes/artnet_manager.h"

#include <cstring>
#include <new>

// The one manager for every instance: made by the first CreateActor and deleted by the
// DisposeActor that brings the use count back to zero.
CArtNetManager *sArtNetManager = nullptr;
// Counts CreateActor calls, including those whose allocation failed, so each DisposeActor's
// decrement balances one of them.
int32_t sArtNetManagerUseCount = 0;

// Uses the ip of the enclosing function and kActorName for the report, so it works only inside
// functions with a parameter named ip.
#define CHECK(cond, text) CORV_CHECK_TEXT(ip, cond, text, kActorName)

namespace {

// Used for both bool and int outputs: a bool is carried as 0 or 1 in ival. Returns the host's
// result for the set.
int16_t SetNumberOutput(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inIndex1, uint16_t inType,
                        int32_t inNumber) {
  Value value;
  ClearValue(&value);
  value.type = inType;
  value.u.ival = inNumber;
  return ip->mCallbacks->SetOutputPropertyValue(inActorInfo->mHostActorRef, inIndex1, &value);
}

// A string value with text that does not begin with NUL. Other types carry
// a number in u, never a pointer to follow.
const char *NonEmptyText(const Value *inValue) {
  // The type is checked first, so the union of a non-string value is never read as text.
  const char *text = inValue->type == kValueTypeString ? StringValueText(inValue) : nullptr;
  return text != nullptr && text[0] != '\0' ? text : nullptr;
}

} // namespace

// PluginInfo lives in host-allocated memory. When allocation fails, mActorDataPtr is left as it
// was, yet the manager use count still rises.
void CreateActor(CorvalaParameters *ip, ActorInfo *ioActorInfo) {
  void *memory = ip->mCallbacks->AllocateMemory(sizeof(PluginInfo), 1);
  CHECK(memory != nullptr, "info != nil");
  if (memory != nullptr) {
    // Value-initialized through placement new, so every field starts zeroed or at its default
    // before the first activation.
    PluginInfo *info = new (memory) PluginInfo{};
    info->mActorInfo = ioActorInfo;
    ioActorInfo->mActorDataPtr = info;
  }
  if (sArtNetManagerUseCount == 0) sArtNetManager = new CArtNetManager();
  sArtNetManagerUseCount++;
}

// The message receiver is disposed while info is still allocated, since its handle is stored in
// info; the memory is freed only after that.
void DisposeActor(CorvalaParameters *ip, ActorInfo *ioActorInfo) {
  PluginInfo *info = InfoOf(ioActorInfo);
  CHECK(info != nullptr, "info != nil");
  if (info != nullptr && info->mMessageReceiver != nullptr) {
    ip->mCallbacks->DisposeMessageReceiver(info->mMessageReceiver);
    info->mMessageReceiver = nullptr;
  }
  CHECK(ioActorInfo->mActorDataPtr != nullptr, "ioActorInfo->mActorDataPtr != nil");
  if (ioActorInfo->mActorDataPtr != nullptr) {
    ip->mCallbacks->FreeMemory(ioActorInfo->mActorDataPtr);
    ioActorInfo->mActorDataPtr = nullptr;
  }
  sArtNetManagerUseCount--;
  if (sArtNetManagerUseCount == 0 && sArtNetManager != nullptr) {
    delete sArtNetManager;
    sArtNetManager = nullptr;
  }
}

// Activating creates the service-message receiver and resets the binding state: no interface
// address, universe 0, no rate limit, a zero frame and no port, with mNeedsRebuild set so the port
// is made later by ArtNetRebuild. Deactivating removes the receiver and releases the port.
void ActivateActor(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inActivate) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr) return;
  if (inActivate != 0) {
    CHECK(info->mMessageReceiver == nullptr, "info->mMessageReceiver == nil");
    // The actor info is handed to the receiver both as a pointer and as an intptr_t value.
    info->mMessageReceiver = ip->mCallbacks->CreateMessageReceiver(
        &ReceiveMessage, 0, kServiceMessageMask, inActorInfo, nullptr, reinterpret_cast<intptr_t>(inActorInfo));
    info->mIntfAddr[0] = '\0';
    info->mUniverse = 0;
    info->mUpdatePeriod = 0;
    std::memset(info->mDMXFrame, 0, sizeof info->mDMXFrame);
    info->mNeedsRebuild = true;
    info->mArtNetPort = nullptr;
    // Due at once. A time rather than 0, because the poll time is compared
    // with a wrapping difference.
    info->mNextPollTime = ip->mCurrentTime;
    info->mSendPending = false;
    info->mLastSendTime = 0;
  } else {
    if (info->mMessageReceiver != nullptr) {
      ip->mCallbacks->DisposeMessageReceiver(info->mMessageReceiver);
      info->mMessageReceiver = nullptr;
    }
    DisposeArtNet(ip, inActorInfo);
  }
}

// node_name and update change only stored values; universe and intf_addr also release the port at
// once and mark a rebuild, so raw_dmx values arriving before the rebuild are dropped by
// HandleRawDMX, which needs a port.
void HandlePropertyChangeValue(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inPropertyIndex1, Value *,
                               Value *inNewValue, uint8_t) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr || inNewValue == nullptr) return;
  switch (inPropertyIndex1) {
  case kInNodeName:
    // A non-string or empty value passes null to CopyText.
    CopyText(info->mNodeName, sizeof info->mNodeName, NonEmptyText(inNewValue));
    break;
  case kInUniverse:
    DisposeArtNet(ip, inActorInfo);
    // Only the low 8 bits are kept: a universe of 300 (0x12C) is stored as 0x2C, 44.
    info->mUniverse = uint8_t(inNewValue->u.ival & 0xFF);
    info->mNeedsRebuild = true;
    break;
  case kInIntfAddr:
    DisposeArtNet(ip, inActorInfo);
    CopyText(info->mIntfAddr, sizeof info->mIntfAddr, NonEmptyText(inNewValue));
    info->mNeedsRebuild = true;
    break;
  case kInUpdate:
    // The new value is read as a float whatever its type.
    info->mUpdatePeriod = UpdatePeriodMs(inNewValue->u.fval);
    break;
  case kInRawDMX:
    HandleRawDMX(ip, inActorInfo, inNewValue);
    break;
  default:
    break;
  }
}

// The manager check runs before the early return, so it reports even when there is no port to
// release. Releasing a port also blanks the intf_addr output.
void DisposeArtNet(CorvalaParameters *ip, ActorInfo *inActorInfo) {
  PluginInfo *info = InfoOf(inActorInfo);
  CHECK(sArtNetManager != nullptr, "sArtNetManager != NULL");
  if (info == nullptr || info->mArtNetPort == nullptr) return;
  if (sArtNetManager != nullptr) sArtNetManager->DisposeArtNetPort(info->mArtNetPort);
  info->mArtNetPort = nullptr;
  SetStringOutput(ip, inActorInfo, kOutIntfAddr, "");
}

// Any existing port is released first, so at most one port is held per instance. The intf_addr
// output shows the address of the interface the node actually uses, or a blank when there is no
// port or node.
void CreateArtNet(CorvalaParameters *ip, ActorInfo *inActorInfo) {
  PluginInfo *info = InfoOf(inActorInfo);
  CHECK(sArtNetManager != nullptr, "sArtNetManager != NULL");
  if (info == nullptr) return;
  DisposeArtNet(ip, inActorInfo);
  if (sArtNetManager != nullptr)
    info->mArtNetPort = sArtNetManager->CreateArtNetPortWithParams(ip, CArtNetNode::kSendNode, info->mIntfAddr,
                                                                   uint32_t(info->mUniverse), "");
  if (info->mArtNetPort != nullptr && info->mArtNetPort->GetNode() != nullptr)
    SetStringOutput(ip, inActorInfo, kOutIntfAddr, info->mArtNetPort->GetNode()->GetActualNodeIPAddress().c_str());
  else
    SetStringOutput(ip, inActorInfo, kOutIntfAddr, "");
}

void ArtNetRebuild(CorvalaParameters *ip, ActorInfo *inActorInfo) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr) return;
  CreateArtNet(ip, inActorInfo);
  // ready is on exactly when CreateArtNet produced a port.
  SetNumberOutput(ip, inActorInfo, kOutReady, kValueTypeBool, info->mArtNetPort != nullptr ? 1 : 0);
  // For a stored universe of 44 (0x2C), AN_subnet is 2 and AN_universe 12; as mUniverse is 8 bits,
  // the subnet is 0..15.
  SetNumberOutput(ip, inActorInfo, kOutSubnet, kValueTypeInt, info->mUniverse >> 4);
  SetNumberOutput(ip, inActorInfo, kOutUniverse, kValueTypeInt, info->mUniverse & 0x0F);
  info->mNeedsRebuild = false;
}

namespace {
// The table the host reads through the entry point: two four-character codes, the actor's name,
// and the callbacks for texts, lifecycle, property changes, the drawn area and the pop-up menu.
const CActorEntry kEntry = {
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

CORVALA_ACTOR_ENTRY_POINT(kEntry)
