// Test support: captured packets and capture files built byte by byte,
// independently of the tool's own writer, for every link layer a capture
// may have.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

namespace capturetest {

using Bytes = std::vector<uint8_t>;

inline void PutBe16(Bytes &b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// An ArtDmx on portAddress with these levels; lengthField overrides the
// Length the header states.
inline Bytes ArtDmx(uint16_t portAddress, const Bytes &levels, uint8_t sequence = 0, int lengthField = -1) {
  const uint8_t head[] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, sequence, 0,
                          uint8_t(portAddress), uint8_t(portAddress >> 8)};
  Bytes b(18 + levels.size(), 0);
  std::copy(std::begin(head), std::end(head), b.begin());
  PutBe16(b, 16, uint16_t(lengthField >= 0 ? lengthField : int(levels.size())));
  for (size_t i = 0; i < levels.size(); ++i) b[18 + i] = levels[i];
  return b;
}

inline Bytes ArtSync() { return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x52, 0, 14, 0, 0}; }
inline Bytes ArtPoll() { return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0}; }

struct IpFields {
  uint32_t mSource = 0x0A630002; // 10.99.0.2, host order here
  uint32_t mDestination = 0x0A6300FF;
  uint16_t mSourcePort = 6454, mDestinationPort = 6454;
  uint8_t mProtocol = 17;
  uint16_t mFragment = 0;   // flags and offset
  int mTotalLength = -1;    // overrides the IPv4 total length
  int mUdpLength = -1;      // overrides the UDP length
};

// An IPv4 packet with a UDP header around payload.
inline Bytes IPv4(const Bytes &payload, const IpFields &ip = {}) {
  // Sized once: growing a 28-byte vector trips gcc 12's -O3 bounds warning.
  Bytes b(28 + payload.size(), 0);
  b[0] = 0x45;
  PutBe16(b, 2, uint16_t(ip.mTotalLength >= 0 ? ip.mTotalLength : int(28 + payload.size())));
  PutBe16(b, 6, ip.mFragment);
  b[8] = 64;
  b[9] = ip.mProtocol;
  for (int i = 0; i < 4; ++i) {
    b[12 + i] = uint8_t(ip.mSource >> (24 - 8 * i));
    b[16 + i] = uint8_t(ip.mDestination >> (24 - 8 * i));
  }
  PutBe16(b, 20, ip.mSourcePort);
  PutBe16(b, 22, ip.mDestinationPort);
  PutBe16(b, 24, uint16_t(ip.mUdpLength >= 0 ? ip.mUdpLength : int(8 + payload.size())));
  std::copy(payload.begin(), payload.end(), b.begin() + 28);
  return b;
}

inline Bytes Prefixed(Bytes head, const Bytes &rest) {
  head.insert(head.end(), rest.begin(), rest.end());
  return head;
}

// Ethernet with the given tags (each a TPID and a VLAN id) before the type.
inline Bytes Ethernet(const Bytes &ip, std::vector<uint16_t> tpids = {}, uint16_t type = 0x0800) {
  Bytes b = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 2};
  for (uint16_t tpid : tpids) b.insert(b.end(), {uint8_t(tpid >> 8), uint8_t(tpid), 0x00, 0x0C});
  b.insert(b.end(), {uint8_t(type >> 8), uint8_t(type)});
  return Prefixed(b, ip);
}

inline Bytes LinuxCooked(const Bytes &ip, uint16_t type = 0x0800) {
  return Prefixed({0, 1, 0, 1, 0, 6, 2, 0, 0, 0, 0, 2, 0, 0, uint8_t(type >> 8), uint8_t(type)}, ip);
}

inline Bytes LinuxCooked2(const Bytes &ip, uint16_t type = 0x0800) {
  return Prefixed({uint8_t(type >> 8), uint8_t(type), 0, 0, 0, 0, 0, 2, 0, 1, 1, 6, 2, 0, 0, 0, 0, 2, 0, 0}, ip);
}

// pcap link type numbers as files carry them.
constexpr uint32_t kLinkNull = 0, kLinkEthernet = 1, kLinkRaw = 101, kLinkLinuxSll = 113, kLinkLinuxSll2 = 276,
                   kLinkIeee80211 = 105;

struct Packet {
  int64_t mTimeUs;
  Bytes mBytes;
  int mCaptured = -1; // fewer bytes kept than the packet had
};

inline void PutLe32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutLe16(Bytes &b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// A classic pcap file, microsecond times, little-endian.
inline Bytes Pcap(uint32_t link, const std::vector<Packet> &packets) {
  Bytes b;
  PutLe32(b, 0xA1B2C3D4);
  PutLe16(b, 2);
  PutLe16(b, 4);
  PutLe32(b, 0);
  PutLe32(b, 0);
  PutLe32(b, 65535);
  PutLe32(b, link);
  for (const Packet &p : packets) {
    const uint32_t kept = p.mCaptured >= 0 ? uint32_t(p.mCaptured) : uint32_t(p.mBytes.size());
    PutLe32(b, uint32_t(p.mTimeUs / 1000000));
    PutLe32(b, uint32_t(p.mTimeUs % 1000000));
    PutLe32(b, kept);
    PutLe32(b, uint32_t(p.mBytes.size()));
    b.insert(b.end(), p.mBytes.begin(), p.mBytes.begin() + kept);
  }
  return b;
}

// A pcapng file: one section, one interface (microsecond times), one
// enhanced packet block per packet.
inline Bytes Pcapng(uint32_t link, const std::vector<Packet> &packets) {
  Bytes b;
  PutLe32(b, 0x0A0D0D0A);
  PutLe32(b, 28);
  PutLe32(b, 0x1A2B3C4D);
  PutLe16(b, 1);
  PutLe16(b, 0);
  PutLe32(b, 0xFFFFFFFF);
  PutLe32(b, 0xFFFFFFFF);
  PutLe32(b, 28);
  PutLe32(b, 1);
  PutLe32(b, 20);
  PutLe16(b, uint16_t(link));
  PutLe16(b, 0);
  PutLe32(b, 65535);
  PutLe32(b, 20);
  for (const Packet &p : packets) {
    const size_t padded = (p.mBytes.size() + 3) / 4 * 4;
    const uint32_t length = uint32_t(32 + padded);
    PutLe32(b, 6);
    PutLe32(b, length);
    PutLe32(b, 0);
    PutLe32(b, uint32_t(uint64_t(p.mTimeUs) >> 32));
    PutLe32(b, uint32_t(uint64_t(p.mTimeUs)));
    PutLe32(b, uint32_t(p.mBytes.size()));
    PutLe32(b, uint32_t(p.mBytes.size()));
    b.insert(b.end(), p.mBytes.begin(), p.mBytes.end());
    b.resize(b.size() + padded - p.mBytes.size(), 0);
    PutLe32(b, length);
  }
  return b;
}

inline void WriteFile(const std::string &path, const Bytes &bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace capturetest
