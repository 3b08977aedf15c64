// The data path: hexadecimal text into the frame, the rate limit, and the
// service message that sends deferred frames and keeps the node list fresh.
#include "actors/send/beamcast.h"

#include "actors/send/input_values.h"
#include "host/text.h"
#include "nodes/artnet_port.h"

#include <cstring>

void HandleRawDMX(CorvalaParameters *ip, ActorInfo *inActorInfo, const Value *inNewValue) {
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr) return;
  if (info->mNeedsRebuild) ArtNetRebuild(ip, inActorInfo);
  if (info->mArtNetPort == nullptr) return;

  const char *text = inNewValue->type == kValueTypeString ? StringValueText(inNewValue) : nullptr;
  if (text == nullptr) text = "";  // no text, or not a string at all
  const size_t length = std::strlen(text);
  // At most 512 pairs; conversion stops at the first pair that is not hex.
  const size_t pairs = length / 2 < kDMXFrameLength ? length / 2 : kDMXFrameLength;
  uint8_t *out = info->mDMXFrame;
  size_t converted = 0;
  bool failed = false;
  // Converted in place: nothing is allocated on the way to the network.
  for (; converted < pairs; ++converted) {
    uint8_t high = 0;
    uint8_t low = 0;
    bool ok = HexCharToNybble(text[2 * converted], &high);
    ok = HexCharToNybble(text[2 * converted + 1], &low) && ok;
    if (!ok) {
      failed = true;
      break;
    }
    out[converted] = uint8_t((high << 4) | low);
  }
  const size_t remaining = length - 2 * converted;
  if (remaining != 0 || failed) return;  // what was converted goes out with the next send
  std::memset(out + converted, 0, kDMXFrameLength - converted);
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
  uint8_t address[4];
  if (info->mNodeName[0] == '\0')
    info->mArtNetPort->SendDMXData(info->mDMXFrame, kDMXFrameLength);
  else if (ParseDottedQuad(info->mNodeName, address))
    info->mArtNetPort->SendDMXDataToAddress(address, info->mDMXFrame, kDMXFrameLength);
  else
    info->mArtNetPort->SendDMXDataToNamedNode(info->mNodeName, info->mDMXFrame, kDMXFrameLength);
  info->mLastSendTime = ip->mCurrentTime;
  info->mSendPending = false;
}

void ReceiveMessage(CorvalaParameters *ip, uint32_t inMessageMask, uint16_t, const uint8_t *, uint32_t,
                    intptr_t inRefCon) {
  ActorInfo *actorInfo = reinterpret_cast<ActorInfo *>(inRefCon);
  PluginInfo *info = InfoOf(actorInfo);
  if (info == nullptr) return;
  if (info->mNeedsRebuild) ArtNetRebuild(ip, actorInfo);
  if (info->mArtNetPort != nullptr) {
    // A wrapping difference, so that polls go on across the clock's wrap.
    if (int32_t(ip->mCurrentTime - info->mNextPollTime) >= 0) {
      info->mNextPollTime = ip->mCurrentTime + kDiscoveryPollIntervalMs;
      info->mArtNetPort->PollNetworkForDevices();
      info->mArtNetPort->Service();
    }
  } else {
    // Keeps the first poll on a new binding due at once.
    info->mNextPollTime = ip->mCurrentTime;
  }
  if ((inMessageMask & kServiceMessageMask) != 0 && info->mSendPending) TransmitArtNet(ip, actorInfo);
}
