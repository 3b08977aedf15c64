// One of a shared node's four port slots: one universe, one engine port,
// counted claims by actor instances.
#pragma once

#include "host/corvala.h"
#include "nodes/discovered_devices.h"
#include "nodes/sync_state.h"

#include <cstdint>
#include <vector>

class CArtNetNode;

constexpr uint8_t INVALID_ARTNET_PORT_NUMBER = 255;

class CArtNetPort {
public:
  CArtNetPort();

  void RetainAndActivate(CArtNetNode *inNode, uint8_t inPort);
  void Retain();
  void DeactivateAndRelease();

  CArtNetNode *GetNode() const { return mNode; }
  bool HasValidNode() const { return mNode != nullptr; }
  int32_t GetRetainCount() const { return mRetainCount; }

  void Service();
  // The sender's share of the interface's work at a service message: the
  // discovery poll once per interval and a look at the sockets once per
  // kSenderLookIntervalMs, each for all instances on the interface.
  void ServiceInterface(uint32_t inNowMs);
  void PollNetworkForDevices();
  // Each send says whether a frame went out, so that only a tick that sent
  // one is closed by an ArtSync.
  bool SendDMXData(const uint8_t *inDMXData, uint32_t inDMXDataLen);
  bool SendDMXDataToNamedNode(const char *inLongName, const uint8_t *inDMXData, uint32_t inDMXDataLen);
  // One datagram to the given address (network order bytes), discovered or not.
  bool SendDMXDataToAddress(const uint8_t inIPAddress4Bytes[4], const uint8_t *inDMXData, uint32_t inDMXDataLen);
  // One datagram to every discovered node that lists the universe; nothing
  // while none does.
  bool SendDMXDataToSubscribers(const uint8_t *inDMXData, uint32_t inDMXDataLen);
  // A frame went out from this port's interface, with sync on or off: the
  // next host tick opens with one ArtSync there once any frame was synced.
  void NoteFrameSent(bool inSynced);
  // Whether the frames shown wait for the source's ArtSync.
  bool InSyncMode() const { return mSync.On(); }
  bool StartIteratingDiscoveredNodes(uint8_t *outIPAddress4Bytes, uint16_t *outSubNet, uint8_t *outPorts,
                                     uint8_t *outPortEnable, char *outName256Bytes);
  bool ContinueIteratingDiscoveredNodes(uint8_t *outIPAddress4Bytes, uint16_t *outSubNet, uint8_t *outPorts,
                                        uint8_t *outPortEnable, char *outName256Bytes);
  std::vector<CDiscoveredDevice> DiscoveredDevices();

  CorvalaParameters *mCorvalaParameters = nullptr;
  CArtNetNode *mNode = nullptr;
  uint8_t mPort = INVALID_ARTNET_PORT_NUMBER;
  uint8_t mPortIndex = 0;
  int32_t mRetainCount = 0;
  int32_t mDMXDataCount = 0; // beside mNode: read at every service message
  CSyncState mSync;          // a receiving slot's; its frame at its end
  uint8_t mDMXData[512] = {};
};
