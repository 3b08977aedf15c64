// One Art-Net node as the actors share it: one engine node on one interface,
// Net and sub-net, four port slots, reference counted. One of several pages
// when that interface, Net and sub-net carry more than four universes.
#pragma once

#include "artnet/artnet.h"
#include "host/corvala.h"
#include "nodes/artnet_port.h"
#include "nodes/discovered_devices.h"
#include "nodes/interface_share.h"
#include "nodes/node_upkeep.h"

#include <memory>
#include <string>
#include <vector>

class CArtNetNode {
public:
  enum Type : int32_t { kReceiveNode = 1, kSendNode = 2 };

  CArtNetNode(CorvalaParameters *ip, Type inType, const std::string &inInterfaceAddress, uint8_t inNet,
              uint8_t inSubNet, const std::string &inNameOverride, bool inInitialize);
  ~CArtNetNode();
  CArtNetNode(const CArtNetNode &) = delete;
  CArtNetNode &operator=(const CArtNetNode &) = delete;

  void Retain();
  bool Release();
  int32_t GetRetainCount();
  void ForceRelease();

  // A running node among inNeighbours on the same interface address lends
  // its socket (a unicast datagram reaches only one socket of the port) and
  // its CInterfaceShare; the node takes the lowest BindIndex none of them
  // has, and is not built when all 255 are taken.
  void CreateArtNetNode(const std::vector<CArtNetNode *> &inNeighbours = {});
  void DisposeArtNetNode();
  std::string GetActualNodeIPAddress() const { return mActualIPAddress; }

  CArtNetPort *FindPort(uint8_t inPort);
  bool CanCreatePort() const;
  CArtNetPort *CreatePort(uint8_t inPort);
  void DeactivatePort(CArtNetPort *inArtNetPort);
  void EnableArtNetPort(uint8_t inPortIndex, uint8_t inArtNetPort);
  void DisableArtNetPort(uint8_t inPortIndex);
  // A stale node (its address gone) matches no request: the instances on it
  // move to a node built anew.
  bool ArtNetNodeParamsMatch(const std::string &inInterfaceAddress, uint8_t inNet, uint8_t inSubNet) const;
  // Whether the address this node was built on has left the machine. The
  // interface list is read at most once per upkeep interval (host ms), for
  // every instance on the node together; once gone, the node stays stale.
  bool InterfaceGone(uint32_t inNowMs);
  bool IsStale() const { return mStale; }

  int32_t ReadDMXData();
  // ReadDMXData, unless another instance on this interface has read in this
  // service tick (see CInterfaceShare::ReadDue); the ring hands every
  // datagram to each of its nodes, so one read serves every page.
  int32_t ReadForTick(uint32_t &ioMark, uint32_t inNowMs);
  // Whether the interface's discovery poll is due (once per interval for all its nodes).
  bool DiscoveryPollDue(uint32_t inNowMs) { return mShare && mShare->PollDue(inNowMs); }
  static int StaticDMXHandlerCallback(artnet_node inNode, int inPort, void *inRefCon);
  int DMXHandlerCallback(artnet_node inNode, int inPort);
  static int StaticSyncHandlerCallback(artnet_node inNode, uint32_t inFrom, void *inRefCon);
  int SyncHandlerCallback(artnet_node inNode, uint32_t inFrom);
  // At a new host tick: the frames synced during the last one become visible.
  void ReleaseSyncedFrames();
  void SendSync();

  int32_t ServiceDiscovery();
  void PollNetworkForDevices();
  bool SendDMXData(uint8_t inPortIndex, const uint8_t *inDMXData, uint32_t inDMXDataLen);
  bool SendDMXDataToNamedNode(const char *inLongName, uint8_t inPortIndex0, const uint8_t *inDMXData,
                              uint32_t inDMXDataLen);
  bool SendDMXDataToAddress(const uint8_t inIPAddress4Bytes[4], uint8_t inPortIndex0, const uint8_t *inDMXData,
                            uint32_t inDMXDataLen);
  bool SendDMXDataToSubscribers(uint8_t inPortIndex0, const uint8_t *inDMXData, uint32_t inDMXDataLen);
  bool StartIteratingDiscoveredNodes(uint8_t *outIPAddress4Bytes, uint16_t *outSubNet, uint8_t *outPorts,
                                     uint8_t *outPortEnable, char *outName256Bytes);
  bool ContinueIteratingDiscoveredNodes(uint8_t *outIPAddress4Bytes, uint16_t *outSubNet, uint8_t *outPorts,
                                        uint8_t *outPortEnable, char *outName256Bytes);
  std::vector<CDiscoveredDevice> DiscoveredDevices();

  CorvalaParameters *mCorvalaParameters;
  Type mType;
  std::string mInterfaceAddress;
  std::string mActualIPAddress;
  uint8_t mNet;
  uint8_t mSubNet;
  std::string mNameOverride;
  int32_t mRetainCount = 1;
  artnet_node mArtNetNode = nullptr;
  int32_t mSocketDescriptors[ARTNET_MAX_SOCKETS] = {-1, -1}; // the engine node's, wildcard first
  int mSocketCount = 0;
  bool mRunning = false;
  uint8_t mBindIndex = 0; // 1..255 once built
  std::shared_ptr<CInterfaceShare> mShare;
  bool mStale = false;
  bool mSyncLatched = false;                            // a port holds a synced frame for the next tick
  CHostInterval mInterfaceCheck{kNodeUpkeepIntervalMs}; // the interface list, read for InterfaceGone
  CArtNetPort mPorts[4];                                // last: over 4 KB, and the fields above are read at every tick

private:
  artnet_port_dir_t Direction() const;
};
