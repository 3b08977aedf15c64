// Finding ArtDmx and ArtSync in captured packets; see capture_frames.h.
#include "cli/capture/capture_frames.h"

#include "artnet/packets.h"

#include <algorithm>
#include <cstring>

namespace corvala {

namespace {

constexpr uint16_t kEtherIPv4 = 0x0800;
constexpr uint8_t kUdp = 17;

// Where the IPv4 header starts, or false when the link layer carries
// something else (or is cut).
bool IPv4Start(ELink link, const uint8_t *p, size_t n, size_t *at) {
  switch (link) {
  case ELink::kRawIPv4:
    *at = 0;
    return true;
  case ELink::kLoopback: // the family, AF_INET (2), in the capturing machine's byte order
    if (n < 4) return false;
    *at = 4;
    return (p[0] == 2 && p[1] == 0 && p[2] == 0 && p[3] == 0) || (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 2);
  case ELink::kLinuxCooked:
    *at = 16;
    return n >= 16 && read_u16_be(p + 14) == kEtherIPv4;
  case ELink::kLinuxCooked2:
    *at = 20;
    return n >= 20 && read_u16_be(p) == kEtherIPv4;
  case ELink::kEthernet: {
    size_t type = 12;
    // 802.1Q and 802.1ad tags, stacked as deep as they go.
    while (n >= type + 2 && (read_u16_be(p + type) == 0x8100 || read_u16_be(p + type) == 0x88A8 ||
                             read_u16_be(p + type) == 0x9100))
      type += 4;
    *at = type + 2;
    return n >= type + 2 && read_u16_be(p + type) == kEtherIPv4;
  }
  }
  // Reached only for a link value outside the cases above.
  return false;
}

// The frame in an Art-Net payload of n bytes.
ESkip ArtNetFrame(const uint8_t *p, size_t n, CCapturedFrame *out) {
  // The ID string and the two-byte opcode must both be there before the opcode is read.
  if (n < ARTNET_STRING_SIZE + 2 || std::memcmp(p, ARTNET_STRING, ARTNET_STRING_SIZE) != 0) return ESkip::kOtherArtNet;
  out->mPayload = p;
  const uint16_t opcode = read_u16_le(p + ARTNET_STRING_SIZE);
  // ArtSync is taken only when its full length is present, and only that length is kept, so any
  // trailing bytes are not replayed.
  if (opcode == ARTNET_SYNC && n >= size_t(ARTNET_SYNC_LENGTH)) {
    out->mKind = EFrameKind::kSync;
    out->mLength = size_t(ARTNET_SYNC_LENGTH);
    return ESkip::kNone;
  }
  if (opcode != ARTNET_DMX || n < size_t(ARTNET_DMX_HEAD_LENGTH)) return ESkip::kOtherArtNet;
  // Worked example: Length says 512 but only 100 channel bytes follow the head. Then channels is
  // 100 and mClamped is true. A Length of 0, or no bytes after the head, skips the packet.
  const size_t said = read_u16_be(p + DMX_LENGTH);
  const size_t there = std::min(n - size_t(ARTNET_DMX_HEAD_LENGTH), size_t(ARTNET_MAX_DMX));
  const size_t channels = std::min(said, there);
  if (channels == 0) return ESkip::kOtherArtNet;
  out->mKind = EFrameKind::kDmx;
  // The Port-Address is built with the SubUni byte as the low 8 bits and Net as the high bits.
  out->mPortAddress = uint16_t(p[DMX_UNIVERSE] | (p[DMX_NET] << 8));
  out->mChannels = uint16_t(channels);
  out->mLength = size_t(ARTNET_DMX_HEAD_LENGTH) + channels;
  out->mClamped = said > there;
  return ESkip::kNone;
}

void WriteU16Be(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

} // namespace

ESkip FrameOf(ELink link, const uint8_t *packet, size_t captured, CCapturedFrame *out) {
  *out = CCapturedFrame{};
  size_t ip = 0;
  // 20 bytes is the smallest IPv4 header, so bytes 0 to 19 of h can be read once this passes.
  if (!IPv4Start(link, packet, captured, &ip) || captured < ip + 20) return ESkip::kNotArtNetUdp;
  const uint8_t *h = packet + ip;
  // IHL counts 32-bit words: a first byte of 0x45 gives 5 * 4 = 20.
  const size_t headLength = size_t(h[0] & 0x0F) * 4;
  const size_t total = read_u16_be(h + 2);
  if ((h[0] >> 4) != 4 || headLength < 20 || total < headLength + 8 || h[9] != kUdp) return ESkip::kNotArtNetUdp;
  // More fragments to come, or not the first: a datagram in pieces.
  if ((read_u16_be(h + 6) & 0x3FFF) != 0) return ESkip::kFragment;
  // What the capture holds of the IPv4 packet: its total length unless cut.
  const size_t held = std::min(captured - ip, total);
  if (held < headLength + 8) return ESkip::kNotArtNetUdp;
  const uint8_t *udp = h + headLength;
  if (read_u16_be(udp + 2) != uint16_t(ARTNET_PORT)) return ESkip::kNotArtNetUdp;
  const size_t udpLength = read_u16_be(udp + 4);
  if (udpLength < 8) return ESkip::kNotArtNetUdp;
  // Neither subtraction can underflow: udpLength >= 8 is checked above, and held - headLength >= 8
  // is ensured at 89.
  const ESkip skip = ArtNetFrame(udp + 8, std::min(udpLength, held - headLength) - 8, out);
  if (skip != ESkip::kNone) return skip;
  // Addresses are copied byte for byte, so they stay in network order.
  std::memcpy(&out->mSource, h + 12, 4);
  std::memcpy(&out->mDestination, h + 16, 4);
  out->mSourcePort = read_u16_be(udp);
  return ESkip::kNone;
}

size_t ReplayBytes(const CCapturedFrame &frame, uint16_t portAddress, uint8_t *out) {
  // out must hold kMaxFrameBytes; mLength is never more than the ArtDmx head plus 512.
  std::memcpy(out, frame.mPayload, frame.mLength);
  if (frame.mKind == EFrameKind::kDmx) {
    out[DMX_UNIVERSE] = uint8_t(portAddress);
    out[DMX_NET] = uint8_t(portAddress >> 8);
    // Length is rewritten to the channels actually carried, so a clamped frame no longer claims
    // bytes it lacks.
    WriteU16Be(out + DMX_LENGTH, frame.mChannels);
  }
  return frame.mLength;
}

size_t IpUdpPacket(uint32_t source, uint16_t sourcePort, uint32_t destination, uint16_t destinationPort,
                   const uint8_t *payload, size_t length, uint16_t ipId, uint8_t *out) {
  // Clamping bounds what is written at kIpUdpHead + kMaxFrameBytes.
  length = std::min(length, kMaxFrameBytes);
  std::memset(out, 0, kIpUdpHead);
  // Version 4 with IHL 5: a 20-byte header with no options.
  out[0] = 0x45;
  WriteU16Be(out + 2, uint16_t(kIpUdpHead + length));
  WriteU16Be(out + 4, ipId);
  out[8] = 64; // time to live
  out[9] = kUdp;
  std::memcpy(out + 12, &source, 4);
  std::memcpy(out + 16, &destination, 4);
  uint32_t sum = 0;
  // Ones' complement sum of the ten header words. The checksum field at offset 10 is still zero
  // from the memset.
  for (size_t i = 0; i < 20; i += 2) sum += read_u16_be(out + i);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  WriteU16Be(out + 10, uint16_t(~sum));
  WriteU16Be(out + 20, sourcePort);
  WriteU16Be(out + 22, destinationPort);
  // The UDP checksum at offset 26 stays zero from the memset, which means no checksum.
  WriteU16Be(out + 24, uint16_t(8 + length));
  std::memcpy(out + kIpUdpHead, payload, length);
  return kIpUdpHead + length;
}

} // namespace corvala
