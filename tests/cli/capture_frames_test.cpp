// The frames inside captured packets: every link layer gives the same frame,
// what is not an ArtDmx or ArtSync to port 6454 is skipped for its reason,
// and length fields that say more than the packet holds are clamped.
#include "capture_bytes.h"
#include "cli/capture/capture_frames.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

using namespace capturetest;
using corvala::CCapturedFrame;
using corvala::EFrameKind;
using corvala::ELink;
using corvala::ESkip;
using corvala::FrameOf;

const Bytes kLevels = {10, 20, 30, 40};

// Passes the whole packet unless captured is zero or more; then only that many leading bytes reach
// FrameOf, as a capture cut short by its snap length would. The frame's mPayload points into
// packet, so packet must outlive any use of out.
ESkip Frame(ELink link, const Bytes &packet, CCapturedFrame *out, int captured = -1) {
  return FrameOf(link, packet.data(), captured >= 0 ? size_t(captured) : packet.size(), out);
}

TEST(CaptureFrames, EveryLinkLayerGivesTheSameFrame) {
  // One UDP datagram carrying the same ArtDmx is wrapped in each link layer below. The addresses
  // are given in host order and come back through htonl in network order, while the source port is
  // compared as a plain number.
  const Bytes ip = IPv4(ArtDmx(300, kLevels, 7), {0x0A630002, 0x0A630001, 49152});
  // The loopback family 2 is written in both byte orders, because both must be accepted; family 24
  // in the next test is skipped.
  Bytes loopLe = {2, 0, 0, 0}, loopBe = {0, 0, 0, 2};
  const struct {
    const char *mName;
    ELink mLink;
    Bytes mPacket;
  } cases[] = {
      {"ethernet", ELink::kEthernet, Ethernet(ip)},
      {"802.1Q", ELink::kEthernet, Ethernet(ip, {0x8100})},
      {"802.1ad in 802.1Q", ELink::kEthernet, Ethernet(ip, {0x88A8, 0x8100})},
      {"linux cooked", ELink::kLinuxCooked, LinuxCooked(ip)},
      {"linux cooked v2", ELink::kLinuxCooked2, LinuxCooked2(ip)},
      {"raw ipv4", ELink::kRawIPv4, ip},
      {"loopback, little-endian family", ELink::kLoopback, Prefixed(loopLe, ip)},
      {"loopback, big-endian family", ELink::kLoopback, Prefixed(loopBe, ip)},
  };
  // Each link layer must yield identical fields, so a fault in one header's length shows up as a
  // wrong payload or address.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mName);
    CCapturedFrame f;
    ASSERT_EQ(Frame(c.mLink, c.mPacket, &f), ESkip::kNone);
    EXPECT_EQ(f.mKind, EFrameKind::kDmx);
    EXPECT_EQ(f.mPortAddress, 300);
    EXPECT_EQ(f.mChannels, 4);
    // 22 is the 18-byte ArtDmx head plus the 4 levels of kLevels; mPayload spans the whole ArtDmx,
    // head included.
    EXPECT_EQ(f.mLength, 22u);
    EXPECT_FALSE(f.mClamped);
    EXPECT_EQ(f.mSource, htonl(0x0A630002));
    EXPECT_EQ(f.mDestination, htonl(0x0A630001));
    EXPECT_EQ(f.mSourcePort, 49152);
    EXPECT_EQ(Bytes(f.mPayload, f.mPayload + f.mLength), ArtDmx(300, kLevels, 7));
  }
}

TEST(CaptureFrames, SkipsWhatIsNoWholeArtDmxOrArtSyncToTheArtNetPort) {
  const Bytes dmx = ArtDmx(1, kLevels);
  // Each IpFields starts from the defaults that make a good ArtDmx datagram to port 6454, and
  // changes exactly one field.
  IpFields tcp, otherPort, moreFragments, laterFragment, shortUdp;
  tcp.mProtocol = 6;
  otherPort.mDestinationPort = 6455;
  // 0x2000 sets the IPv4 more-fragments flag with offset 0; 0x0010 leaves the flag clear but gives
  // a nonzero fragment offset. FrameOf must refuse both, since neither holds a whole datagram.
  moreFragments.mFragment = 0x2000;
  laterFragment.mFragment = 0x0010;
  // A UDP length of 4 is below the 8-byte UDP header, so no payload can be taken from it.
  shortUdp.mUdpLength = 4;
  Bytes ipv6 = IPv4(dmx);
  // 0x65 puts version 6 in the high nibble while the rest of the IPv4 header stays as built.
  ipv6[0] = 0x65;
  const struct {
    const char *mName;
    ELink mLink;
    Bytes mPacket;
    int mCaptured;
    ESkip mWant;
  } cases[] = {
      {"arp", ELink::kEthernet, Ethernet(IPv4(dmx), {}, 0x0806), -1, ESkip::kNotArtNetUdp},
      {"ipv6 in cooked", ELink::kLinuxCooked, LinuxCooked(IPv4(dmx), 0x86DD), -1, ESkip::kNotArtNetUdp},
      {"version 6 in raw", ELink::kRawIPv4, ipv6, -1, ESkip::kNotArtNetUdp},
      {"tcp", ELink::kRawIPv4, IPv4(dmx, tcp), -1, ESkip::kNotArtNetUdp},
      {"another port", ELink::kRawIPv4, IPv4(dmx, otherPort), -1, ESkip::kNotArtNetUdp},
      {"udp length below its header", ELink::kRawIPv4, IPv4(dmx, shortUdp), -1, ESkip::kNotArtNetUdp},
      {"cut inside the ip header", ELink::kEthernet, Ethernet(IPv4(dmx)), 20, ESkip::kNotArtNetUdp},
      {"cut inside the vlan tag", ELink::kEthernet, Ethernet(IPv4(dmx), {0x8100}), 15, ESkip::kNotArtNetUdp},
      {"first fragment", ELink::kRawIPv4, IPv4(dmx, moreFragments), -1, ESkip::kFragment},
      {"later fragment", ELink::kRawIPv4, IPv4(dmx, laterFragment), -1, ESkip::kFragment},
      {"an ArtPoll", ELink::kRawIPv4, IPv4(ArtPoll()), -1, ESkip::kOtherArtNet},
      {"not Art-Net", ELink::kRawIPv4, IPv4(Bytes(30, 'x')), -1, ESkip::kOtherArtNet},
      {"ArtDmx cut in its head", ELink::kRawIPv4, IPv4(Bytes(dmx.begin(), dmx.begin() + 17)), -1,
       ESkip::kOtherArtNet},
      {"ArtDmx of Length 0", ELink::kRawIPv4, IPv4(ArtDmx(1, kLevels, 0, 0)), -1, ESkip::kOtherArtNet},
      {"loopback of another family", ELink::kLoopback, Prefixed({24, 0, 0, 0}, IPv4(dmx)), -1, ESkip::kNotArtNetUdp},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mName);
    CCapturedFrame f;
    // Cut cases: 20 captured bytes are the 14-byte Ethernet header plus only 6 of the IP header,
    // and 15 bytes end inside the 4-byte VLAN tag. A 17-byte ArtDmx is short of its 18-byte head.
    EXPECT_EQ(Frame(c.mLink, c.mPacket, &f, c.mCaptured), c.mWant);
  }
}

TEST(CaptureFrames, LengthsThatSayMoreThanThereIsAreClampedToWhatIsThere) {
  Bytes big(520, 9);
  IpFields longUdp, longIp, shortIp;
  // These lengths claim a 512-channel ArtDmx (8-byte UDP header, 18-byte head, 512 levels) that
  // the packet does not hold.
  longUdp.mUdpLength = 8 + 18 + 512;
  // 28 is the 20-byte IPv4 header plus the 8-byte UDP header.
  longIp.mTotalLength = 28 + 18 + 512;
  shortIp.mTotalLength = 28 + 18 + 2; // what follows is the link layer's padding
  const struct {
    const char *mName;
    Bytes mPacket;
    int mCaptured;
    uint16_t mChannels;
    bool mClamped;
  } cases[] = {
      {"Length 512, 4 channels there", IPv4(ArtDmx(1, kLevels, 0, 512)), -1, 4, true},
      {"Length 2 of 4 there", IPv4(ArtDmx(1, kLevels, 0, 2)), -1, 2, false},
      {"Length 520, beyond Art-Net's 512", IPv4(ArtDmx(1, big)), -1, 512, true},
      {"cut by the capture's snap length", IPv4(ArtDmx(1, Bytes(512, 1))), 28 + 18 + 100, 100, true},
      {"udp and ArtDmx lengths say more", IPv4(ArtDmx(1, kLevels, 0, 512), longUdp), -1, 4, true},
      {"ip, udp and ArtDmx lengths say more", IPv4(ArtDmx(1, kLevels, 0, 512), longIp), -1, 4, true},
      {"only the ip and udp lengths say more", IPv4(ArtDmx(1, kLevels), longIp), -1, 4, false},
      {"padding after the datagram", IPv4(ArtDmx(1, kLevels), shortIp), -1, 2, true},
  };
  // mClamped reports only an ArtDmx Length that had to be cut. In the "only the ip and udp lengths
  // say more" case the Length of 4 fits, so nothing is clamped there, though the datagram lengths
  // were wrong too.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mName);
    CCapturedFrame f;
    ASSERT_EQ(Frame(ELink::kRawIPv4, c.mPacket, &f, c.mCaptured), ESkip::kNone);
    EXPECT_EQ(f.mChannels, c.mChannels);
    EXPECT_EQ(f.mLength, 18u + c.mChannels);
    EXPECT_EQ(f.mClamped, c.mClamped);
    // What play sends states the channels that are there.
    uint8_t out[corvala::kMaxFrameBytes];
    ASSERT_EQ(corvala::ReplayBytes(f, 1, out), f.mLength);
    // ReplayBytes rewrites the ArtDmx Length field, read big-endian from bytes 16 and 17, to the
    // channel count kept. For example, Length 512 with 4 levels present replays as 4.
    EXPECT_EQ((out[16] << 8) | out[17], c.mChannels);
  }
}

TEST(CaptureFrames, ReplayKeepsThePayloadAndSetsTheMappedPortAddress) {
  const Bytes dmx = ArtDmx(0x0123, kLevels, 200), dmxPacket = IPv4(dmx), syncPacket = IPv4(ArtSync());
  CCapturedFrame f; // points into the packet
  ASSERT_EQ(Frame(ELink::kRawIPv4, dmxPacket, &f), ESkip::kNone);
  uint8_t out[corvala::kMaxFrameBytes];
  // Only the port address changes: its low byte goes to offset 14 and its high byte to 15. So
  // 0x7F45 becomes 0x45 then 0x7F, and the sequence 200 and the levels stay as captured.
  const size_t n = corvala::ReplayBytes(f, 0x7F45, out);
  Bytes want = dmx;
  want[14] = 0x45;
  want[15] = 0x7F;
  EXPECT_EQ(Bytes(out, out + n), want);

  // The same frame object is reused for the ArtSync, whose replay ignores the port address and
  // returns the ArtSync bytes unchanged.
  ASSERT_EQ(Frame(ELink::kRawIPv4, syncPacket, &f), ESkip::kNone);
  EXPECT_EQ(f.mKind, EFrameKind::kSync);
  EXPECT_EQ(Bytes(out, out + corvala::ReplayBytes(f, 0, out)), ArtSync());
}

// What record writes reads back as the same datagram, with its addresses.
TEST(CaptureFrames, RecordsPacketReadsBack) {
  const Bytes dmx = ArtDmx(300, Bytes(512, 0xAB), 9);
  // The buffer holds the 28-byte IPv4 and UDP heads plus the largest frame.
  uint8_t packet[corvala::kIpUdpHead + corvala::kMaxFrameBytes];
  const size_t n = corvala::IpUdpPacket(htonl(0x0A630003), 6454, htonl(0x0A6300FF), 6454, dmx.data(), dmx.size(), 1,
                                        packet);
  ASSERT_EQ(n, 28 + dmx.size());
  // The IPv4 header checksum adds up.
  uint32_t sum = 0;
  // The ones'-complement sum of the ten 16-bit header words, the checksum field included, folds to
  // 0xFFFF only when the stored checksum is right.
  for (int i = 0; i < 20; i += 2) sum += (packet[i] << 8) | packet[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(sum, 0xFFFFu);
  CCapturedFrame f;
  // The written packet goes back through the capture reader as raw IPv4, so record and play agree
  // on the layout.
  ASSERT_EQ(FrameOf(ELink::kRawIPv4, packet, n, &f), ESkip::kNone);
  EXPECT_EQ(f.mSource, htonl(0x0A630003));
  EXPECT_EQ(f.mDestination, htonl(0x0A6300FF));
  EXPECT_EQ(Bytes(f.mPayload, f.mPayload + f.mLength), dmx);
}

} // namespace
