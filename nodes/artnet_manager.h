// The per-plug-in registry: actor requests share one node per interface
// address text, Net and sub-net, and one slot per universe. A node whose
// four slots are taken gets another page (another node of the same
// interface, Net, sub-net and names, on the interface's ring); a page goes
// with its last claim, as a node does.
#pragma once

#include "nodes/artnet_node.h"
#include "nodes/host_tick.h"

#include <string>
#include <vector>

class CArtNetManager {
public:
  CArtNetManager() = default;
  ~CArtNetManager();
  CArtNetManager(const CArtNetManager &) = delete;
  CArtNetManager &operator=(const CArtNetManager &) = delete;

  CArtNetNode *CreateArtNetNode(CorvalaParameters *ip, CArtNetNode::Type inType, const std::string &inInterfaceAddress,
                                uint8_t inNet, uint8_t inSubNet, const std::string &inNameOverride);
  // inArtNetUniverse: the 15-bit Port-Address (Net bits 8..14, sub-net 4..7,
  // universe 0..3); higher bits are ignored.
  CArtNetPort *CreateArtNetPortWithParams(CorvalaParameters *ip, CArtNetNode::Type inType,
                                          std::string inInterfaceAddress, uint32_t inArtNetUniverse,
                                          std::string inNameOverride);
  void DisposeArtNetPort(CArtNetPort *inArtNetPort);
  // Every instance calls this first at each service message. At the first
  // message of a host tick the frames synced in the last one are shown, and
  // each interface that sent a synced frame in it gets one ArtSync.
  void BeginServiceMessage(uint32_t &ioInstanceMark, uint32_t inNowMs);

  std::vector<CArtNetNode *> mNodes;
  CHostTick mTick;
  CorvalaParameters *mCorvalaParameters = nullptr;
};

// The plug-in's one manager: its first instance makes it and its last one
// deletes it (with every node still held). Each plug-in has its own copy.
extern CArtNetManager *sArtNetManager;
extern int32_t sArtNetManagerUseCount;

// CreateActor counts every instance, with or without a record, and
// DisposeActor uncounts it.
void RetainArtNetManager();
void ReleaseArtNetManager();
