// The Art-Net frames inside captured packets: the link layer (Ethernet with
// or without VLAN tags, Linux cooked v1 and v2, raw IPv4, BSD loopback), then
// IPv4 and UDP to port 6454, then ArtDmx or ArtSync. Pure functions on bytes;
// capture_file.* reads the packets, and every length field is checked
// against what the capture really holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvala {

// The link layers a capture may have; capture_file.cpp maps libpcap's.
enum class ELink { kEthernet, kLinuxCooked, kLinuxCooked2, kRawIPv4, kLoopback };

// Why a packet gives no frame.
enum class ESkip {
  kNone,
  kNotArtNetUdp, // not IPv4, not UDP, not to port 6454, or cut before the UDP header
  kFragment,     // an IPv4 fragment (Art-Net datagrams fit one packet)
  kOtherArtNet,  // Art-Net, but neither ArtDmx nor ArtSync, or not Art-Net at all
};

enum class EFrameKind { kDmx, kSync };

// An ArtDmx or ArtSync found in a packet. mPayload points into the packet.
struct CCapturedFrame {
  EFrameKind mKind = EFrameKind::kDmx;
  uint32_t mSource = 0;      // network order
  uint32_t mDestination = 0; // network order
  uint16_t mSourcePort = 0;
  const uint8_t *mPayload = nullptr;
  size_t mLength = 0;          // bytes of mPayload to send (an ArtDmx's head and its channels)
  uint16_t mPortAddress = 0;   // ArtDmx: SubUni low, Net high, as sent
  uint16_t mChannels = 0;      // ArtDmx: the channels it carries, at most 512
  bool mClamped = false;       // a length field said more than the packet holds
};

// The frame in a packet of captured bytes, or why there is none.
ESkip FrameOf(ELink link, const uint8_t *packet, size_t captured, CCapturedFrame *out);

// The largest datagram FrameOf gives: an ArtDmx of 512 channels.
constexpr size_t kMaxFrameBytes = 18 + 512;

// The datagram to send for frame into out (kMaxFrameBytes): the payload as
// captured, its Port-Address set to portAddress and its Length field to the
// channels really there. Gives its length.
size_t ReplayBytes(const CCapturedFrame &frame, uint16_t portAddress, uint8_t *out);

// One captured datagram in an IPv4/UDP packet as record writes it (raw IPv4
// link layer, no checksum over UDP). Gives the packet's length, at most
// kIpUdpHead + kMaxFrameBytes.
constexpr size_t kIpUdpHead = 28;
size_t IpUdpPacket(uint32_t source, uint16_t sourcePort, uint32_t destination, uint16_t destinationPort,
                   const uint8_t *payload, size_t length, uint16_t ipId, uint8_t *out);

} // namespace corvala
