// Beamcast, the sender actor: its per-instance record and the numbering of
// its properties.
#pragma once

#include "host/corvala.h"
#include "host/record.h"
#include "nodes/node_upkeep.h"

#include <cstddef>
#include <cstdint>

class CArtNetPort;

constexpr const char *kActorName = "Beamcast";

enum : uint16_t { kInNodeName = 1, kInUniverse, kInIntfAddr, kInUpdate, kInRawDMX, kInSync };
enum : uint16_t { kOutReady = 1, kOutIntfAddr, kOutSubnet, kOutUniverse };

constexpr size_t kIntfAddrChars = 255;
constexpr size_t kNodeNameChars = 127;
constexpr uint32_t kDMXFrameLength = 512;

struct PluginInfo : PluginInfoHead {
  char mIntfAddr[kIntfAddrChars + 1]; // empty: the node picks its interface
  char mNodeName[kNodeNameChars + 1]; // empty: the broadcast; "*": the subscribers; else a long name or an address
  uint16_t mUniverse;                 // Port-Address: Net, sub-net, universe
  uint32_t mUpdatePeriod;             // ms between sends; 0: no limit
  uint8_t mDMXFrame[kDMXFrameLength];
  bool mNeedsRebuild;
  CArtNetPort *mArtNetPort;
  uint32_t mNextPollTime;
  bool mSendPending;
  uint32_t mLastSendTime;
  bool mFrameSent;     // since activation: from then on the keep-alive repeats it
  CNodeUpkeep mUpkeep; // retries a failed binding, follows the interface
  bool mSync;          // each tick's frames are followed by one ArtSync
  uint32_t mTickMark;  // the host tick of the last service message
};

inline PluginInfo *InfoOf(ActorInfo *inActorInfo) { return RecordOf<PluginInfo>(inActorInfo); }

// Claims a port for the instance's universe and interface and shows the
// result; run before a send when an input change asked for it, and at the
// service message when a failed binding is tried again or the interface
// address has gone.
void ArtNetRebuild(CorvalaParameters *ip, ActorInfo *inActorInfo);
