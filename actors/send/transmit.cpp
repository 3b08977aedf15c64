#include "actors/send/transmit.h"

#include "actors/send/actor.h"
#include "actors/send/input_values.h"
#include "host/text.h"
#include "nodes/artnet_port.h"

#include <cstring>

namespace {

// Unchanged data is sent again after this long. Art-Net asks for at least
// every 4 s; once a second a lost datagram costs at most a second of a
// wrong level, a node that lost its output (power cycle, cable) has the
// look back within a second, and a merging receiver, which drops a source
// silent for 10 s, never comes near that. It costs one datagram a second.
constexpr uint32_t kKeepAlivePeriodMs = 1000;

// A repeat is a send like any other: never sooner than the update period.
bool KeepAliveDue(const PluginInfo *info, uint32_t inNow) {
  if (!info->mFrameSent || info->mArtNetPort == nullptr) return false;
  const uint32_t period = info->mUpdatePeriod > kKeepAlivePeriodMs ? info->mUpdatePeriod : kKeepAlivePeriodMs;
  return uint32_t(inNow - info->mLastSendTime) >= period;
}

} // namespace

void HandleRawDMX(CorvalaParameters *ip, ActorInfo *inActorInfo, const Value *inNewValue) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr || info->mArtNetPort == nullptr) return;

  const char *text = TextOf(inNewValue);
  if (text == nullptr) text = ""; // no text, or not a string at all
  const size_t length = std::strlen(text);
  // At most 512 pairs, decoded in place; nothing is allocated on the way to
  // the network.
  const size_t pairs = length / 2 < kDMXFrameLength ? length / 2 : kDMXFrameLength;
  const size_t converted = DecodeHexPairs(text, pairs, info->mDMXFrame);
  // A bad pair, an odd length or a text too long sends nothing; what was
  // decoded goes out with the next send.
  if (length != 2 * converted) return;
  std::memset(info->mDMXFrame + converted, 0, kDMXFrameLength - converted);
  TransmitArtNet(ip, inActorInfo);
}

void TransmitArtNet(CorvalaParameters *ip, ActorInfo *inActorInfo) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr) return;
  if (info->mArtNetPort == nullptr) {
    info->mSendPending = true;
    return;
  }
  if (uint32_t(ip->mCurrentTime - info->mLastSendTime) < info->mUpdatePeriod) {
    info->mSendPending = true;
    return;
  }
  CArtNetPort *port = info->mArtNetPort;
  bool sent = false;
  switch (info->mDestination.mKind) {
  case CDestination::kBroadcast:
    sent = port->SendDMXData(info->mDMXFrame, kDMXFrameLength);
    break;
  case CDestination::kSubscribers:
    sent = port->SendDMXDataToSubscribers(info->mDMXFrame, kDMXFrameLength);
    break;
  case CDestination::kAddress:
    sent = port->SendDMXDataToAddress(info->mDestination.mAddress, info->mDMXFrame, kDMXFrameLength);
    break;
  case CDestination::kNamedNode:
    sent = port->SendDMXDataToNamedNode(info->mNodeName, info->mDMXFrame, kDMXFrameLength);
    break;
  }
  if (sent) port->NoteFrameSent(info->mSync);
  info->mLastSendTime = ip->mCurrentTime;
  info->mSendPending = false;
  info->mFrameSent = true;
}

void ServiceTransmission(CorvalaParameters *ip, ActorInfo *inActorInfo, uint32_t inMessageMask) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr) return;
  // Replies, polls and management traffic are read a few times a second
  // (kSenderLookIntervalMs), for every instance on the interface at once.
  if (info->mArtNetPort != nullptr) info->mArtNetPort->ServiceInterface(ip->mCurrentTime);
  if ((inMessageMask & kServiceMessageMask) == 0) return;
  // A pending frame is newer than the one the keep-alive would repeat.
  if (info->mSendPending || KeepAliveDue(info, ip->mCurrentTime)) TransmitArtNet(ip, inActorInfo);
}
