#include "nodes/artnet_node.h"

#include "artnet/for_nodes.h"
#include "host/assertion.h"
#include "nodes/node_upkeep.h"
#include "nodes/report.h"

#include <bitset>
#include <cstdio>
#include <cstring>

namespace {

void CopyFrame(uint8_t *outTo, const uint8_t *inFrom, int inLength) {
  if (inLength > 512) inLength = 512;
  if (inLength > 0) std::memcpy(outTo, inFrom, size_t(inLength));
}

const char *DefaultShortName(CArtNetNode::Type inType) {
  return inType == CArtNetNode::kReceiveNode ? "corv-recv" : "corv-send";
}

const char *DefaultLongName(CArtNetNode::Type inType) {
  return inType == CArtNetNode::kReceiveNode ? "Corvala Beamcatch" : "Corvala Beamcast";
}

// A discovered node's long name may fill its 64 bytes without a terminator.
size_t LongNameLength(const artnet_node_entry_s *e) {
  return strnlen(reinterpret_cast<const char *>(e->long_name), sizeof e->long_name);
}

void FillDiscovered(const artnet_node_entry_s *e, uint8_t *outIPAddress4Bytes, uint16_t *outSubNet, uint8_t *outPorts,
                    uint8_t *outPortEnable, char *outName256Bytes) {
  std::memcpy(outIPAddress4Bytes, e->ip, 4);
  *outSubNet = e->subswitch;
  std::memcpy(outPorts, e->sw_out, 4);
  std::memcpy(outPortEnable, e->good_output, 4);
  size_t length = LongNameLength(e);
  std::memcpy(outName256Bytes, e->long_name, length);
  outName256Bytes[length] = '\0';
}

// A neighbour that lives on the address: built there and not stale. A stale
// node (its address left, perhaps to come back) keeps sockets a rebuild must
// not inherit, and its BindIndex goes with it.
bool LivesOn(const CArtNetNode *inOther, const CArtNetNode *inSelf, uint32_t inAddress) {
  return inOther != inSelf && inOther->mArtNetNode && !inOther->IsStale() &&
         artnet_ip_addr(inOther->mArtNetNode) == inAddress;
}

// The lowest BindIndex that no live node on the address has; 0 when none is left.
uint8_t FreeBindIndex(const std::vector<CArtNetNode *> &inNodes, const CArtNetNode *inSelf, uint32_t inAddress) {
  std::bitset<256> taken;
  for (const CArtNetNode *other : inNodes)
    // The engine's BindIndex: a page may have moved off one another program answers with.
    if (LivesOn(other, inSelf, inAddress)) taken.set(artnet_bind_index(other->mArtNetNode));
  for (size_t index = 1; index < taken.size(); ++index)
    if (!taken.test(index)) return uint8_t(index);
  return 0;
}

} // namespace

CArtNetNode::CArtNetNode(CorvalaParameters *ip, Type inType, const std::string &inInterfaceAddress, uint8_t inNet,
                         uint8_t inSubNet, const std::string &inNameOverride, bool inInitialize)
    : mCorvalaParameters(ip), mType(inType), mInterfaceAddress(inInterfaceAddress), mNet(inNet), mSubNet(inSubNet),
      mNameOverride(inNameOverride) {
  for (uint8_t i = 0; i < 4; ++i) {
    mPorts[i].mCorvalaParameters = ip;
    mPorts[i].mPortIndex = i;
  }
  if (inInitialize) CreateArtNetNode();
}

CArtNetNode::~CArtNetNode() { DisposeArtNetNode(); }

void CArtNetNode::Retain() {
  REPORT(mRetainCount >= 0, "mRetainCount >= 0");
  mRetainCount++;
}

bool CArtNetNode::Release() {
  REPORT(mRetainCount > 0, "mRetainCount > 0");
  mRetainCount--;
  if (mRetainCount == 0) {
    delete this;
    return true;
  }
  return false;
}

int32_t CArtNetNode::GetRetainCount() {
  REPORT(mRetainCount >= 1, "mRetainCount >= 1");
  return mRetainCount;
}

void CArtNetNode::ForceRelease() {
  CorvalaParameters *ip = mCorvalaParameters;
  mRetainCount = 1;
  bool didDelete = Release();
  CORV_CHECK_TEXT(ip, didDelete == true, "didDelete == true", kArtNetManagerModule);
}

artnet_port_dir_t CArtNetNode::Direction() const {
  return mType == kReceiveNode ? ARTNET_DIR_OUTPUT : ARTNET_DIR_INPUT;
}

void CArtNetNode::CreateArtNetNode(const std::vector<CArtNetNode *> &inNeighbours) {
  DisposeArtNetNode();
  if (mArtNetNode) return;
  mStale = false;
  mInterfaceCheck.Reset();
  mArtNetNode = artnet_new(mInterfaceAddress.empty() ? nullptr : mInterfaceAddress.c_str(), 0);
  if (!mArtNetNode) return;

  char longName[64] = {};
  char shortName[18] = {};
  if (!mNameOverride.empty()) {
    mNameOverride.copy(longName, sizeof longName - 1);
    mNameOverride.copy(shortName, sizeof shortName - 1);
  } else {
    std::strncpy(longName, DefaultLongName(mType), sizeof longName - 1);
    std::strncpy(shortName, DefaultShortName(mType), sizeof shortName - 1);
  }
  artnet_set_long_name(mArtNetNode, longName);
  artnet_set_short_name(mArtNetNode, shortName);

  bool ok = true;
  if (mType == kReceiveNode && (artnet_set_dmx_handler(mArtNetNode, &StaticDMXHandlerCallback, this) != ARTNET_OK ||
                                artnet_set_sync_handler(mArtNetNode, &StaticSyncHandlerCallback, this) != ARTNET_OK))
    ok = false;
  if (ok && artnet_set_subnet_addr(mArtNetNode, mSubNet) != ARTNET_OK) ok = false;
  if (ok && artnet_set_net_addr(mArtNetNode, mNet) != ARTNET_OK) ok = false;
  if (ok && artnet_set_read_budget(mArtNetNode, kReadBudgetDatagrams) != ARTNET_OK) ok = false;
  if (ok) {
    mBindIndex = FreeBindIndex(inNeighbours, this, artnet_ip_addr(mArtNetNode));
    ok = mBindIndex != 0 && artnet_set_bind_index(mArtNetNode, mBindIndex) == ARTNET_OK;
  }
  if (ok) {
    for (int i = 0; i < ARTNET_MAX_PORTS; ++i) {
      *artnet_port_status(mArtNetNode, i, ARTNET_DIR_INPUT) = PORT_STATUS_DISABLED_MASK;
      *artnet_port_status(mArtNetNode, i, ARTNET_DIR_OUTPUT) = PORT_STATUS_DISABLED_MASK;
    }
    mShare.reset();
    for (CArtNetNode *other : inNeighbours) {
      if (!LivesOn(other, this, artnet_ip_addr(mArtNetNode)) || !other->mRunning) continue;
      if (artnet_join(other->mArtNetNode, mArtNetNode) == ARTNET_OK) {
        mShare = other->mShare;
        break;
      }
    }
    if (!mShare) mShare = std::make_shared<CInterfaceShare>();
    if (mRunning) {
      REPORT(mRunning == false, "mRunning == false");
    } else if (artnet_start(mArtNetNode) != ARTNET_OK) {
      ok = false;
    } else {
      mRunning = true;
    }
  }
  if (!ok) {
    artnet_destroy(mArtNetNode);
    mArtNetNode = nullptr;
    return;
  }
  int count = artnet_get_sds(mArtNetNode, mSocketDescriptors);
  mSocketCount = count > 0 ? count : 0;
  uint8_t ip[4]; // network order, first octet first
  const uint32_t address = artnet_ip_addr(mArtNetNode);
  std::memcpy(ip, &address, sizeof ip);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
  mActualIPAddress = text;
}

void CArtNetNode::DisposeArtNetNode() {
  if (!mArtNetNode) return;
  // The interface's last page closing in a tick that sent frames: the
  // ArtSync owed goes out now, or receivers never show the last frame.
  if (mRunning && mShare && mShare.use_count() == 1 && mShare->TakeSyncDue()) SendSync();
  if (mRunning && artnet_stop(mArtNetNode) == ARTNET_OK) mRunning = false;
  artnet_destroy(mArtNetNode);
  mArtNetNode = nullptr;
  mSocketDescriptors[0] = mSocketDescriptors[1] = -1;
  mSocketCount = 0;
}

CArtNetPort *CArtNetNode::FindPort(uint8_t inPort) {
  for (CArtNetPort &port : mPorts)
    if (port.mNode == this && port.mPort == inPort) return &port;
  return nullptr;
}

bool CArtNetNode::CanCreatePort() const {
  for (const CArtNetPort &port : mPorts)
    if (port.mNode == nullptr) return true;
  return false;
}

CArtNetPort *CArtNetNode::CreatePort(uint8_t inPort) {
  if (FindPort(inPort)) return nullptr;
  for (CArtNetPort &port : mPorts) {
    if (port.mNode == nullptr) {
      port.RetainAndActivate(this, inPort);
      return &port;
    }
  }
  return nullptr;
}

void CArtNetNode::DeactivatePort(CArtNetPort *inArtNetPort) {
  bool deactivatedPort = false;
  for (CArtNetPort &port : mPorts) {
    if (&port == inArtNetPort) {
      port.DeactivateAndRelease();
      deactivatedPort = true;
      break;
    }
  }
  REPORT(deactivatedPort == true, "deactivatedPort == true");
}

void CArtNetNode::EnableArtNetPort(uint8_t inPortIndex, uint8_t inArtNetPort) {
  if (!mArtNetNode || inPortIndex >= ARTNET_MAX_PORTS) return;
  artnet_port_settings_t setting = mType == kReceiveNode ? ARTNET_PORT_ENABLE_OUTPUT : ARTNET_PORT_ENABLE_INPUT;
  if (artnet_set_port_type(mArtNetNode, inPortIndex, setting, ARTNET_DATA_DMX) != ARTNET_OK) return;
  artnet_set_port_addr(mArtNetNode, inPortIndex, Direction(), inArtNetPort);
  // After the announcement, so that its reply still shows the port disabled.
  uint8_t &status = *artnet_port_status(mArtNetNode, inPortIndex, Direction());
  status |= PORT_STATUS_ACT_MASK;
  status &= uint8_t(~PORT_STATUS_DISABLED_MASK);
}

void CArtNetNode::DisableArtNetPort(uint8_t inPortIndex) {
  if (!mArtNetNode || inPortIndex >= ARTNET_MAX_PORTS) return;
  // A port below a slot still in use stays within NumPorts: without its
  // Port Type a reply no longer offers the universe given back.
  artnet_set_port_type(mArtNetNode, inPortIndex, artnet_port_settings_t(0), ARTNET_DATA_DMX);
  artnet_disable_port(mArtNetNode, inPortIndex, Direction());
  uint8_t &status = *artnet_port_status(mArtNetNode, inPortIndex, Direction());
  status &= uint8_t(~PORT_STATUS_ACT_MASK);
  status |= PORT_STATUS_DISABLED_MASK;
}

bool CArtNetNode::ArtNetNodeParamsMatch(const std::string &inInterfaceAddress, uint8_t inNet, uint8_t inSubNet) const {
  return !mStale && mInterfaceAddress == inInterfaceAddress && mNet == inNet && mSubNet == inSubNet;
}

bool CArtNetNode::InterfaceGone(uint32_t inNowMs) {
  if (mStale || !mArtNetNode) return mStale;
  if (!mInterfaceCheck.Due(inNowMs)) return false;
  // A list that cannot be read says nothing about the address: keep the node.
  mStale = artnet_net_has_address(artnet_ip_addr(mArtNetNode)) == 0;
  // Loopback was taken for want of a network: a real interface that comes
  // up is taken as soon as it is there.
  if (!mStale && mInterfaceAddress.empty() && artnet_on_loopback(mArtNetNode)) mStale = artnet_net_has_default() != 0;
  return mStale;
}

int32_t CArtNetNode::ReadDMXData() {
  if (!mArtNetNode || mSocketCount == 0) return 0;
  return artnet_read(mArtNetNode, 0); // its look ends an idle tick
}

int32_t CArtNetNode::ReadForTick(uint32_t &ioMark, uint32_t inNowMs) {
  if (!mShare || !mShare->ReadDue(ioMark, inNowMs)) return 0;
  return ReadDMXData();
}

int CArtNetNode::StaticDMXHandlerCallback(artnet_node inNode, int inPort, void *inRefCon) {
  if (!inRefCon) return 0;
  static_cast<CArtNetNode *>(inRefCon)->DMXHandlerCallback(inNode, inPort);
  return 0;
}

int CArtNetNode::DMXHandlerCallback(artnet_node inNode, int inPort) {
  if (inNode != mArtNetNode) return 0;
  int length = 0;
  const uint8_t *data = artnet_read_dmx(inNode, inPort, &length);
  if (!data) return 0;
  for (CArtNetPort &port : mPorts) {
    if (port.mPortIndex != inPort || port.mNode != this) continue;
    if (port.mSync.HoldsFrame(artnet_dmx_source(mArtNetNode, inPort) != 0, artnet_now())) continue;
    CopyFrame(port.mDMXData, data, length);
    port.mDMXDataCount++;
  }
  return 0;
}

int CArtNetNode::StaticSyncHandlerCallback(artnet_node inNode, uint32_t inFrom, void *inRefCon) {
  if (inRefCon) static_cast<CArtNetNode *>(inRefCon)->SyncHandlerCallback(inNode, inFrom);
  return 0;
}

int CArtNetNode::SyncHandlerCallback(artnet_node inNode, uint32_t inFrom) {
  if (inNode != mArtNetNode) return 0;
  const time_t now = artnet_now();
  for (CArtNetPort &port : mPorts) {
    if (port.mNode != this) continue;
    // Only the port's own single source syncs it: not another sender, and
    // not while two are merged.
    const uint32_t source = artnet_dmx_source(mArtNetNode, port.mPortIndex);
    if (source == 0 || source != inFrom) continue;
    if (!port.mSync.Synced(now)) continue;
    int length = 0;
    const uint8_t *data = artnet_read_dmx(mArtNetNode, port.mPortIndex, &length);
    if (!data) continue;
    port.mSync.Latch(data, length);
    mSyncLatched = true;
  }
  return 0;
}

void CArtNetNode::ReleaseSyncedFrames() {
  // Every tick asks; the ports are looked at only when one holds a frame.
  if (!mSyncLatched) return;
  mSyncLatched = false;
  for (CArtNetPort &port : mPorts) {
    if (port.mNode == this && port.mSync.TakeLatched(port.mDMXData)) port.mDMXDataCount++;
  }
}

void CArtNetNode::SendSync() {
  if (mArtNetNode) artnet_send_sync(mArtNetNode, nullptr);
}

int32_t CArtNetNode::ServiceDiscovery() {
  if (!mArtNetNode || mSocketCount == 0) return 0;
  int ready = artnet_wait_readable(mSocketDescriptors, mSocketCount, 100);
  if (ready < 0) return 0;
  if (ready == 0) return 1;
  return artnet_read(mArtNetNode, 0);
}

void CArtNetNode::PollNetworkForDevices() {
  if (mArtNetNode) artnet_send_poll(mArtNetNode, nullptr, ARTNET_TTM_REPLY_ON_CHANGE);
}

namespace {
// Lengths past 16 bits would wrap into a short, wrong frame: keep them out of range.
uint16_t NarrowLength(uint32_t inLength) { return inLength > 0xFFFF ? 0xFFFF : uint16_t(inLength); }
} // namespace

bool CArtNetNode::SendDMXData(uint8_t inPortIndex, const uint8_t *inDMXData, uint32_t inDMXDataLen) {
  return mArtNetNode &&
         artnet_send_dmx(mArtNetNode, inPortIndex, NarrowLength(inDMXDataLen), inDMXData, nullptr) == ARTNET_OK;
}

bool CArtNetNode::SendDMXDataToNamedNode(const char *inLongName, uint8_t inPortIndex0, const uint8_t *inDMXData,
                                         uint32_t inDMXDataLen) {
  if (!mArtNetNode || !inLongName) return false;
  // The entry of that name that answered last: a node that moved, or was
  // replaced, is followed to its new address at its first reply there.
  artnet_node_entry e = artnet_find_node_by_name(mArtNetNode, inLongName, std::strlen(inLongName));
  return e && artnet_send_dmx(mArtNetNode, inPortIndex0, NarrowLength(inDMXDataLen), inDMXData, e) == ARTNET_OK;
}

bool CArtNetNode::SendDMXDataToAddress(const uint8_t inIPAddress4Bytes[4], uint8_t inPortIndex0,
                                       const uint8_t *inDMXData, uint32_t inDMXDataLen) {
  if (!mArtNetNode || !inIPAddress4Bytes) return false;
  // The engine sends to a target entry's address alone; only that field is read.
  artnet_node_entry_s target{};
  std::memcpy(target.ip, inIPAddress4Bytes, sizeof target.ip);
  return artnet_send_dmx(mArtNetNode, inPortIndex0, NarrowLength(inDMXDataLen), inDMXData, &target) == ARTNET_OK;
}

bool CArtNetNode::SendDMXDataToSubscribers(uint8_t inPortIndex0, const uint8_t *inDMXData, uint32_t inDMXDataLen) {
  // The list as it is now: a node that aged out gets nothing more, a new one
  // gets the next frame.
  return mArtNetNode &&
         artnet_send_dmx_to_subscribers(mArtNetNode, inPortIndex0, NarrowLength(inDMXDataLen), inDMXData) > 0;
}

bool CArtNetNode::StartIteratingDiscoveredNodes(uint8_t *outIPAddress4Bytes, uint16_t *outSubNet, uint8_t *outPorts,
                                                uint8_t *outPortEnable, char *outName256Bytes) {
  if (!mArtNetNode) return false;
  artnet_node_entry e = artnet_nl_first(artnet_get_nl(mArtNetNode));
  if (!e) return false;
  FillDiscovered(e, outIPAddress4Bytes, outSubNet, outPorts, outPortEnable, outName256Bytes);
  return true;
}

bool CArtNetNode::ContinueIteratingDiscoveredNodes(uint8_t *outIPAddress4Bytes, uint16_t *outSubNet, uint8_t *outPorts,
                                                   uint8_t *outPortEnable, char *outName256Bytes) {
  if (!mArtNetNode) return false;
  artnet_node_entry e = artnet_nl_next(artnet_get_nl(mArtNetNode));
  if (!e) return false;
  FillDiscovered(e, outIPAddress4Bytes, outSubNet, outPorts, outPortEnable, outName256Bytes);
  return true;
}

std::vector<CDiscoveredDevice> CArtNetNode::DiscoveredDevices() {
  if (!mArtNetNode) return {};
  return ListDiscoveredDevices(artnet_get_nl(mArtNetNode));
}
