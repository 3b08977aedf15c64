// Beamcatch, the receiver actor: its per-instance record and the numbering of
// its properties.
#pragma once

#include "host/corvala.h"
#include "host/record.h"
#include "nodes/port_binding.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr const char *kActorName = "Beamcatch";

enum : uint16_t { kInUniverse = 1, kInNodeName, kInIntfAddr, kInChannels };
enum : uint16_t { kOutActive = 1, kOutIntfAddr, kOutSubnet, kOutUniverse, kOutDataReceived };

// active, intf_addr, AN_subnet, AN_universe and data_rcv come before the channels.
constexpr uint32_t kFixedOutputValues = 5;
constexpr uint16_t kFirstChannelOutput = kFixedOutputValues + 1;

constexpr size_t kIntfAddrChars = 255;
constexpr size_t kNodeNameChars = 17;

// mNeedsRebuild, mArtNetPort and mUpkeep come with the binding.
// What every service message reads comes first, near the binding: an idle
// tick then touches one or two cache lines of the record.
struct PluginInfo : CPortBinding {
  uint32_t mTickMark; // the host tick of the last service message
  uint32_t mReadMark; // the tick it last read its interface in (CInterfaceShare)
  int32_t mLastDataCount;
  bool mShownSync; // data_rcv's name says the source syncs
  uint32_t mChanCount;
  std::vector<uint32_t> *mChanList;   // sorted, 1..512; null while inactive
  uint16_t mUniverse;                 // Port-Address: Net, sub-net, universe
  char mIntfAddr[kIntfAddrChars + 1]; // empty: the first interface
  char mNodeName[kNodeNameChars + 1]; // empty: the default names
};

inline PluginInfo *InfoOf(ActorInfo *inActorInfo) { return RecordOf<PluginInfo>(inActorInfo); }
