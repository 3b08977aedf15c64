/*
 * Keeps one port slot of a shared node and counts the actor instances that claim it, and passes
 * each send and discovery call on to the slot's node. The first claim binds the slot to a node and
 * an Art-Net port number and turns the engine port on. Every claim also retains the node, so the
 * node lives as long as any port on it is claimed. The last release turns the engine port off and
 * empties the slot. While the slot has no node, sends return false, discovery returns nothing and
 * service does nothing.
 */
#include "nodes/artnet_port.h"

#include "nodes/artnet_node.h"
#include "nodes/report.h"

CArtNetPort::CArtNetPort() = default;

// A first claim (count 0) binds the slot and enables the engine port at the slot's index. A later
// claim must name the same node and port, which is only reported if not. Both paths end in Retain.
void CArtNetPort::RetainAndActivate(CArtNetNode *inNode, uint8_t inPort) {
  if (mRetainCount != 0) {
    REPORT(inNode == mNode, "inNode == mNode");
    REPORT(inPort == mPort, "inPort == mPort");
  } else {
    REPORT(inNode != nullptr, "inNode != NULL");
    REPORT(inPort <= 15, "inPort >= 0 && inPort <= 15");
    REPORT(mNode == nullptr, "mNode == NULL");
    REPORT(mPort == INVALID_ARTNET_PORT_NUMBER, "mPort == INVALID_ARTNET_PORT_NUMBER");
    mNode = inNode;
    mPort = inPort;
    // Cleared here so that no held or latched frame from an earlier holder of the slot reaches the
    // new one.
    mSync = CSyncState{};
    if (mNode) mNode->EnableArtNetPort(mPortIndex, inPort);
  }
  Retain();
}

void CArtNetPort::Retain() {
  REPORT(mNode != nullptr, "mNode != NULL");
  mRetainCount++;
  // Each claim on the slot is also one claim on the node, so the node's count rises with every
  // instance on any of its four slots.
  if (mNode) mNode->Retain();
}

void CArtNetPort::DeactivateAndRelease() {
  REPORT(mNode != nullptr, "mNode != NULL");
  REPORT(mPort <= 15, "mPort >= 0 && mPort <= 15");
  if (!mNode) return; // nothing to give back: an inactive slot holds no claim
  mRetainCount--;
  // Never the last reference: the registry holds the node's base count.
  mNode->Release();
  // Only the last claim disables the engine port and empties the slot, so the next
  // RetainAndActivate can take it as a first claim.
  if (mRetainCount == 0) {
    mNode->DisableArtNetPort(mPortIndex);
    mNode = nullptr;
    mPort = INVALID_ARTNET_PORT_NUMBER;
  }
}

void CArtNetPort::Service() {
  if (mNode) mNode->ServiceDiscovery();
}

void CArtNetPort::ServiceInterface(uint32_t inNowMs) {
  if (!mNode) return;
  // Both checks go through the interface's share. Once one caller finds the interval due, every
  // other sender on the interface is told no until the next interval.
  if (mNode->DiscoveryPollDue(inNowMs)) mNode->PollNetworkForDevices();
  if (mNode->mShare && mNode->mShare->LookDue(inNowMs)) mNode->ReadDMXData();
}

void CArtNetPort::PollNetworkForDevices() {
  if (mNode) mNode->PollNetworkForDevices();
}

bool CArtNetPort::SendDMXData(const uint8_t *inDMXData, uint32_t inDMXDataLen) {
  // Without a node this returns false, as no frame went out, so an unbound slot never asks for an
  // ArtSync.
  return mNode && mNode->SendDMXData(mPortIndex, inDMXData, inDMXDataLen);
}

bool CArtNetPort::SendDMXDataToNamedNode(const char *inLongName, const uint8_t *inDMXData, uint32_t inDMXDataLen) {
  return mNode && mNode->SendDMXDataToNamedNode(inLongName, mPortIndex, inDMXData, inDMXDataLen);
}

bool CArtNetPort::SendDMXDataToAddress(const uint8_t inIPAddress4Bytes[4], const uint8_t *inDMXData,
                                       uint32_t inDMXDataLen) {
  return mNode && mNode->SendDMXDataToAddress(inIPAddress4Bytes, mPortIndex, inDMXData, inDMXDataLen);
}

bool CArtNetPort::SendDMXDataToSubscribers(const uint8_t *inDMXData, uint32_t inDMXDataLen) {
  return mNode && mNode->SendDMXDataToSubscribers(mPortIndex, inDMXData, inDMXDataLen);
}

void CArtNetPort::NoteFrameSent(bool inSynced) {
  // Does nothing while unbound or before the node has a share.
  if (mNode && mNode->mShare) mNode->mShare->NoteFrame(inSynced);
}

bool CArtNetPort::StartIteratingDiscoveredNodes(uint8_t *outIPAddress4Bytes, uint16_t *outSubNet, uint8_t *outPorts,
                                                uint8_t *outPortEnable, char *outName256Bytes) {
  return mNode &&
         mNode->StartIteratingDiscoveredNodes(outIPAddress4Bytes, outSubNet, outPorts, outPortEnable, outName256Bytes);
}

bool CArtNetPort::ContinueIteratingDiscoveredNodes(uint8_t *outIPAddress4Bytes, uint16_t *outSubNet, uint8_t *outPorts,
                                                   uint8_t *outPortEnable, char *outName256Bytes) {
  return mNode && mNode->ContinueIteratingDiscoveredNodes(outIPAddress4Bytes, outSubNet, outPorts, outPortEnable,
                                                          outName256Bytes);
}

std::vector<CDiscoveredDevice> CArtNetPort::DiscoveredDevices() {
  return mNode ? mNode->DiscoveredDevices() : std::vector<CDiscoveredDevice>{};
}
