/*
 * Keeps the plug-in's Art-Net nodes and hands out ports on them. A port request looks through
 * every node of the interface, Net and sub-net for one already carrying the universe, then takes a
 * free slot on the first such page, and only then creates another node. Disposing a port
 * deactivates it, and its node is deleted and dropped from mNodes once no port holds it. The first
 * service message of each host tick releases frames held for ArtSync and sends the ArtSyncs owed.
 * One global manager lives from the first RetainArtNetManager until the count returns to zero.
 */
#include "nodes/artnet_manager.h"

#include "artnet/port_address.h"
#include "nodes/report.h"

#include <algorithm>

// ForceRelease deletes each node whatever its count, so nodes still claimed by ports go with the
// manager.
CArtNetManager::~CArtNetManager() {
  for (CArtNetNode *node : mNodes) node->ForceRelease();
  mNodes.clear();
}

CArtNetNode *CArtNetManager::CreateArtNetNode(CorvalaParameters *ip, CArtNetNode::Type inType,
                                              const std::string &inInterfaceAddress, uint8_t inNet, uint8_t inSubNet,
                                              const std::string &inNameOverride) {
  mCorvalaParameters = ip;
  // The node is built without its engine node, which is made next with mNodes as neighbours, so it
  // can join a running node on the same address and take a BindIndex none of them holds.
  auto *node = new CArtNetNode(ip, inType, inInterfaceAddress, inNet, inSubNet, inNameOverride, false);
  node->CreateArtNetNode(mNodes); // shares the socket of a node on the same interface
  if (node->mArtNetNode) {
    mNodes.push_back(node);
    return node;
  }
  // Releasing the only claim of a node whose engine was not created deletes it.
  node->Release();
  return nullptr;
}

CArtNetPort *CArtNetManager::CreateArtNetPortWithParams(CorvalaParameters *ip, CArtNetNode::Type inType,
                                                        std::string inInterfaceAddress, uint32_t inArtNetUniverse,
                                                        std::string inNameOverride) {
  mCorvalaParameters = ip;
  // Example: 0x1234 gives Net 0x12, sub-net 3 and universe 4.
  const uint16_t portAddress = uint16_t(inArtNetUniverse & ARTNET_MAX_PORT_ADDRESS);
  uint8_t net = artnet_port_address_net(portAddress);
  uint8_t subnet = artnet_port_address_subnet(portAddress);
  uint8_t universe = artnet_port_address_universe(portAddress);

  // Every page of the interface, Net and sub-net is looked at for the
  // universe before a free slot is taken, so that one universe keeps one slot.
  CArtNetNode *firstPage = nullptr;
  CArtNetNode *pageWithRoom = nullptr;
  for (CArtNetNode *matchingNode : mNodes) {
    if (!matchingNode->ArtNetNodeParamsMatch(inInterfaceAddress, net, subnet)) continue;
    if (!firstPage) firstPage = matchingNode;
    if (!pageWithRoom && matchingNode->CanCreatePort()) pageWithRoom = matchingNode;
    // A universe that is already claimed gets one more claim on its existing port, which also adds
    // one to the node's count.
    if (CArtNetPort *port = matchingNode->FindPort(universe)) {
      int32_t oldNodeRetainCount = matchingNode->GetRetainCount();
      REPORT(port->GetNode() == matchingNode, "port->GetNode() == matchingNode");
      port->RetainAndActivate(matchingNode, universe);
      REPORT(matchingNode->GetRetainCount() == oldNodeRetainCount + 1,
             "matchingNode->GetRetainCount() == oldNodeRetainCount + 1");
      return port;
    }
  }
  if (pageWithRoom) {
    int32_t oldNodeRetainCount = pageWithRoom->GetRetainCount();
    CArtNetPort *port = pageWithRoom->CreatePort(universe);
    if (port) {
      REPORT(port->GetRetainCount() == 1, "port->GetRetainCount() == 1");
      REPORT(pageWithRoom->GetRetainCount() == oldNodeRetainCount + 1,
             "matchingNode->GetRetainCount() == oldNodeRetainCount + 1");
    }
    return port;
  }

  // No node, or every page full: another page, under the names of the first.
  CArtNetNode *node = CreateArtNetNode(ip, inType, inInterfaceAddress, net, subnet,
                                       firstPage ? firstPage->mNameOverride : inNameOverride);
  if (!node) return nullptr;
  REPORT(node->GetRetainCount() == 1, "node->GetRetainCount() == 1");
  REPORT(node->CanCreatePort() == true, "node->CanCreatePort() == true");
  CArtNetPort *port = node->CreatePort(universe);
  REPORT(port != nullptr, "port != NULL");
  REPORT(node->GetRetainCount() == 2, "node->GetRetainCount() == 2");
  if (port) REPORT(port->GetRetainCount() == 1, "port->GetRetainCount() == 1");
  return port;
}

void CArtNetManager::DisposeArtNetPort(CArtNetPort *inArtNetPort) {
  REPORT(inArtNetPort != nullptr, "inArtNetPort != NULL");
  if (!inArtNetPort) return;
  REPORT(inArtNetPort->HasValidNode() == true, "inArtNetPort->HasValidNode() == true");
  CArtNetNode *owner = inArtNetPort->GetNode();
  auto it = std::find(mNodes.begin(), mNodes.end(), owner);
  bool foundMatchingNode = owner != nullptr && it != mNodes.end();
  REPORT(foundMatchingNode == true, "foundMatchingNode == true");
  if (!foundMatchingNode) return;
  owner->DeactivatePort(inArtNetPort);
  // When only the manager's own claim is left, release deletes the node and it leaves mNodes; the
  // iterator is still valid, because nothing changed mNodes since the find.
  if (owner->GetRetainCount() == 1 && owner->Release()) mNodes.erase(it);
}

void CArtNetManager::BeginServiceMessage(uint32_t &ioInstanceMark, uint32_t inNowMs) {
  // Later calls in the same tick stop here, so what follows runs once per tick.
  if (!mTick.Begin(ioInstanceMark, inNowMs)) return;
  for (CArtNetNode *node : mNodes) node->ReleaseSyncedFrames();
  // Nodes on one interface (other Nets, sub-nets and pages) share its
  // ArtSync: the first of them sends it.
  for (CArtNetNode *node : mNodes)
    if (node->mShare && node->mShare->TakeSyncDue()) node->SendSync();
}

CArtNetManager *sArtNetManager = nullptr;
int32_t sArtNetManagerUseCount = 0;

void RetainArtNetManager() {
  if (sArtNetManagerUseCount == 0) sArtNetManager = new CArtNetManager();
  ++sArtNetManagerUseCount;
}

void ReleaseArtNetManager() {
  if (--sArtNetManagerUseCount == 0 && sArtNetManager != nullptr) {
    delete sArtNetManager;
    sArtNetManager = nullptr;
  }
}
