// Capture files through libpcap: pcap and pcapng of every link layer read as
// a stream, the errors of files that cannot be read, damage in the middle,
// and the writer's file staying readable when the disk fills.
#include "capture_bytes.h"
#include "cli/capture/capture_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace {

using namespace capturetest;
using corvala::CCapturedPacket;
using corvala::CCaptureReader;
using corvala::CCaptureWriter;
using ERead = CCaptureReader::ERead;

// Fixture for the capture reader and writer tests; each test gets its own directory made by
// mkdtemp, which rewrites the XXXXXX in place, so the template must be a writable array, and
// TearDown removes the directory with everything written into it.
class CaptureFile : public testing::Test {
protected:
  std::string Path(const std::string &name) { return mDir + "/" + name; }
  void SetUp() override {
    char dir[] = "/tmp/capture_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
  }
  void TearDown() override { std::system(("rm -rf " + mDir).c_str()); }

  // Every packet of the file: its time and bytes; outEnd says how it ended.
  std::vector<Packet> ReadAll(const std::string &path, ERead *outEnd, std::string *outError,
                              corvala::ELink *outLink = nullptr) {
    CCaptureReader reader;
    std::vector<Packet> packets;
    if (!reader.Open(path, outError)) return packets;
    if (outLink) *outLink = reader.Link();
    CCapturedPacket p;
    // Next fills the same CCapturedPacket on each call, so only the first mCaptured bytes are
    // copied out each time; the loop stops at the first result other than kPacket, which leaves
    // kEnd or kDamaged in outEnd.
    while ((*outEnd = reader.Next(&p, outError)) == ERead::kPacket)
      packets.push_back({p.mTimeUs, Bytes(p.mBytes, p.mBytes + p.mCaptured)});
    return packets;
  }

  std::string mDir;
};

TEST_F(CaptureFile, ReadsPcapAndPcapngOfEveryLinkLayer) {
  // The ethernet case carries one 0x8100 tag before the type, and the null case puts a 4-byte
  // header in front of the IPv4 packet; each is written as both pcap and pcapng.
  const Bytes ip = IPv4(ArtDmx(1, {1, 2}));
  const struct {
    const char *mName;
    uint32_t mLinkType;
    corvala::ELink mLink;
    Bytes mPacket;
  } cases[] = {
      {"ethernet", kLinkEthernet, corvala::ELink::kEthernet, Ethernet(ip, {0x8100})},
      {"linux cooked", kLinkLinuxSll, corvala::ELink::kLinuxCooked, LinuxCooked(ip)},
      {"linux cooked v2", kLinkLinuxSll2, corvala::ELink::kLinuxCooked2, LinuxCooked2(ip)},
      {"raw", kLinkRaw, corvala::ELink::kRawIPv4, ip},
      {"null", kLinkNull, corvala::ELink::kLoopback, Prefixed({2, 0, 0, 0}, ip)},
  };
  for (const auto &c : cases) {
    for (bool ng : {false, true}) {
      SCOPED_TRACE(std::string(c.mName) + (ng ? " pcapng" : " pcap"));
      // The times are 25000 us apart; pcap splits them into seconds and microseconds (1700000000
      // and 123456) while pcapng stores the high and low 32 bits, so both readings must rebuild
      // the same value.
      const std::vector<Packet> packets = {{1700000000123456, c.mPacket}, {1700000000148456, c.mPacket}};
      WriteFile(Path("in"), ng ? Pcapng(c.mLinkType, packets) : Pcap(c.mLinkType, packets));
      ERead end;
      std::string error;
      corvala::ELink link;
      const std::vector<Packet> got = ReadAll(Path("in"), &end, &error, &link);
      EXPECT_EQ(end, ERead::kEnd) << error;
      EXPECT_EQ(link, c.mLink);
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0].mTimeUs, 1700000000123456);
      EXPECT_EQ(got[1].mTimeUs, 1700000000148456);
      EXPECT_EQ(got[1].mBytes, c.mPacket);
    }
  }
}

TEST_F(CaptureFile, FilesThatCannotBeReadSayWhyInOneLine) {
  const std::vector<Packet> one = {{1000000, IPv4(ArtDmx(1, {1, 2}))}};
  const Bytes good = Pcap(kLinkRaw, one);
  WriteFile(Path("text"), Bytes(100, 'x'));
  // Ten bytes is less than the 24-byte pcap file header; the empty file is expected to give the
  // same "truncated" message.
  WriteFile(Path("header"), Bytes(good.begin(), good.begin() + 10));
  WriteFile(Path("wifi"), Pcap(kLinkIeee80211, one));
  WriteFile(Path("empty"), {});
  const struct {
    const char *mName;
    std::string mSaid;
  } cases[] = {
      {"missing", "No such file"},
      {"text", "unknown file format"},
      {"header", "truncated"},
      {"empty", "truncated"},
      {"wifi", "link type IEEE802_11 (105) is not one corvala reads"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mName);
    CCaptureReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(Path(c.mName), &error));
    EXPECT_NE(error.find(c.mSaid), std::string::npos) << error;
    // The message must be a single line, with no newline anywhere in it.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST_F(CaptureFile, DamageInTheMiddleComesAfterTheGoodPackets) {
  const Bytes ip = IPv4(ArtDmx(1, Bytes(100, 5)));
  const std::vector<Packet> three = {{1000000, ip}, {1025000, ip}, {1050000, ip}};
  for (bool ng : {false, true}) {
    SCOPED_TRACE(ng ? "pcapng" : "pcap");
    const Bytes whole = ng ? Pcapng(kLinkRaw, three) : Pcap(kLinkRaw, three);
    // Cut in the middle of the third packet.
    WriteFile(Path("cut"), Bytes(whole.begin(), whole.end() - 60));
    ERead end;
    std::string error;
    EXPECT_EQ(ReadAll(Path("cut"), &end, &error).size(), 2u);
    EXPECT_EQ(end, ERead::kDamaged);
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
  }
  // A record header that claims a packet of 2 GB.
  Bytes huge = Pcap(kLinkRaw, three);
  // Offset of the third record header: 24 + 2 * (16 + 146) = 348; bytes 8 to 11 of the header hold
  // the little-endian captured length, so its top byte set to 0x7F turns 146 into 0x7F000092.
  const size_t third = 24 + 2 * (16 + ip.size());
  huge[third + 11] = 0x7F;
  WriteFile(Path("huge"), huge);
  ERead end;
  std::string error;
  EXPECT_EQ(ReadAll(Path("huge"), &end, &error).size(), 2u);
  EXPECT_EQ(end, ERead::kDamaged);
  EXPECT_FALSE(error.empty());
}

TEST_F(CaptureFile, WrittenPacketsReadBackWithTheirTimes) {
  CCaptureWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(Path("out"), &error)) << error;
  const Bytes a = IPv4(ArtDmx(1, {1, 2})), b = IPv4(ArtSync());
  // These times sit at the edges of the microsecond part, 1 and 999999, so a carry or truncation
  // error in the write or the read would show up.
  writer.Write(1700000000000001, a.data(), a.size());
  writer.Write(1700000000999999, b.data(), b.size());
  ASSERT_TRUE(writer.Close(&error)) << error;
  ERead end;
  corvala::ELink link;
  const std::vector<Packet> got = ReadAll(Path("out"), &end, &error, &link);
  EXPECT_EQ(end, ERead::kEnd) << error;
  EXPECT_EQ(link, corvala::ELink::kRawIPv4);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].mTimeUs, 1700000000000001);
  EXPECT_EQ(got[0].mBytes, a);
  EXPECT_EQ(got[1].mTimeUs, 1700000000999999);
  EXPECT_EQ(got[1].mBytes, b);
}

// A file that may grow no further, as on a full disk: the writer says so,
// and what it leaves reads to its end without damage.
TEST_F(CaptureFile, AFullDiskLeavesAReadableFile) {
  const Bytes packet = IPv4(ArtDmx(1, Bytes(512, 7)));
  // kLimit = 24 + 10 * 556 + 100 = 5684; each record takes 16 + 558 = 574 bytes, so nine packets
  // (5190) fit, but the tenth (5764) and the fourth flush of three do not.
  constexpr rlim_t kLimit = 24 + 10 * (16 + 540) + 100; // room for ten and a bit
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // With SIGXFSZ ignored, going past the limit fails the write instead of killing the test
  // process; both settings are restored before the ASSERTs below, which would otherwise return and
  // leave them in place.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  CCaptureWriter writer;
  std::string error;
  bool opened = writer.Open(Path("full"), &error);
  int written = 0;
  for (int i = 0; opened && i < 100; ++i) {
    writer.Write(1000000 + i * 25000, packet.data(), packet.size());
    // Packets are flushed in groups of three, and written stops counting at the first failed
    // flush.
    if (i % 3 == 2 && !writer.Flush(&error)) break; // three at a time
    ++written;
  }
  const bool closed = writer.Close(&error);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(closed);
  EXPECT_NE(error.find("writing " + Path("full") + " stopped: File too large"), std::string::npos) << error;
  ERead end;
  const std::vector<Packet> got = ReadAll(Path("full"), &end, &error);
  // Ending at kEnd rather than kDamaged shows that only whole records reached the file.
  EXPECT_EQ(end, ERead::kEnd) << error;
  EXPECT_EQ(got.size(), 9u) << "three flushes of three fit";
  EXPECT_LT(written, 100);
}

} // namespace
