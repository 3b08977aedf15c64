// Beamcast, the sender actor: its per-instance record and the numbering of
// its properties.
#pragma once

#include "actors/send/input_values.h"
#include "host/corvala.h"
#include "host/record.h"
#include "nodes/port_binding.h"

#include <cstddef>
#include <cstdint>

constexpr const char *kActorName = "Beamcast";

enum : uint16_t { kInNodeName = 1, kInUniverse, kInIntfAddr, kInUpdate, kInRawDMX, kInSync };
enum : uint16_t { kOutReady = 1, kOutIntfAddr, kOutSubnet, kOutUniverse };

constexpr size_t kIntfAddrChars = 255;
constexpr size_t kNodeNameChars = 127;
constexpr uint32_t kDMXFrameLength = 512;

// mNeedsRebuild, mArtNetPort and mUpkeep come with the binding.
// What every service message reads comes first, near the binding: an idle
// tick then touches one or two cache lines of the record.
struct PluginInfo : CPortBinding {
  uint32_t mTickMark; // the host tick of the last service message
  bool mSendPending;
  bool mFrameSent; // since activation: from then on the keep-alive repeats it
  bool mSync;      // each tick's frames are followed by one ArtSync
  uint32_t mLastSendTime;
  uint32_t mUpdatePeriod;             // ms between sends; 0: no limit
  uint16_t mUniverse;                 // Port-Address: Net, sub-net, universe
  CDestination mDestination;          // what mNodeName names, read when it changes
  char mIntfAddr[kIntfAddrChars + 1]; // empty: the node picks its interface
  char mNodeName[kNodeNameChars + 1]; // empty: the broadcast; "*": the subscribers; else a long name or an address
  uint8_t mDMXFrame[kDMXFrameLength];
};

inline PluginInfo *InfoOf(ActorInfo *inActorInfo) { return RecordOf<PluginInfo>(inActorInfo); }
