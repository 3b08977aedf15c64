// A hostile network: a flood of forged ArtPollReplies from many addresses,
// every BindIndex of each, while sixteen instances (four pages) share one
// interface. No service message may hold the host's thread for long, DMX
// still arrives exact, and the node list stays one bounded list.
#include "artnet/packets.h"
#include "fixture.h"

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

using namespace recvtest;
using beamtest::Ns;

#if defined(__SANITIZE_ADDRESS__)
constexpr double kMaxServiceCpuMs = 25; // the sanitizer's checks cost several times the work
#else
constexpr double kMaxServiceCpuMs = 5;
#endif

// The forged sources: 40 addresses of the namespace's /24, none of them
// real, each answering with every page.
constexpr int kSources = 40;
constexpr int kPages = 255;

// ArtPollReplies with any source address of the subnet, sent from a raw
// socket in the peer namespace (the IP header is written here), so that one
// plain peer looks like a crowd.
class ForgedReplies {
public:
  ForgedReplies() {
    beamtest::InPeerNamespace(
        [](void *self) {
          auto *me = static_cast<ForgedReplies *>(self);
          me->mFd = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
        },
        this);
  }
  ~ForgedReplies() {
    if (mFd >= 0) close(mFd);
  }
  bool Opened() const { return mFd >= 0; }

  void Send(uint32_t from, uint8_t bindIndex) {
    uint8_t d[sizeof(iphdr) + sizeof(udphdr) + ARTNET_REPLY_LENGTH] = {};
    auto *ip = reinterpret_cast<iphdr *>(d);
    ip->version = 4;
    ip->ihl = 5;
    ip->tot_len = htons(sizeof d);
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->saddr = from;
    ip->daddr = beamtest::Ip(Ns().addr);
    auto *udp = reinterpret_cast<udphdr *>(d + sizeof(iphdr));
    udp->source = htons(6454);
    udp->dest = htons(6454);
    udp->len = htons(sizeof(udphdr) + ARTNET_REPLY_LENGTH); // no checksum: allowed over IPv4
    uint8_t *r = d + sizeof(iphdr) + sizeof(udphdr);
    std::memcpy(r, "Art-Net", 8);
    r[HEADER_OPCODE + 1] = 0x21;
    std::memcpy(r + REPLY_IP, &from, 4);
    std::memcpy(r + REPLY_LONG_NAME, "Forged", 6);
    r[REPLY_NUM_PORTS + 1] = 1;
    r[REPLY_PORT_TYPES] = 0x80;
    r[REPLY_SW_OUT] = uint8_t(bindIndex & 0x0F);
    r[REPLY_BIND_INDEX] = bindIndex;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip->daddr;
    sendto(mFd, d, sizeof d, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
  }

private:
  int mFd = -1;
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

TEST_F(BeamcatchTest, AFloodOfForgedRepliesHoldsNoServiceMessageAndDmxStaysExact) {
  ForgedReplies forged;
  ASSERT_TRUE(forged.Opened()) << "no raw socket in the peer namespace";
  std::vector<CInstance *> insts;
  for (int universe = 1; universe <= 16; ++universe) insts.push_back(Start(universe, Ns().addr, "1-3"));
  Service(2);
  for (CInstance *inst : insts) ASSERT_EQ(Int(inst, kOutActive), 1);
  const long residentBefore = ResidentKb();

  // Every (source, page) once: more entries than the list may hold, about
  // 10000 a second, each paced burst read by the service messages between.
  std::atomic<bool> done{false};
  std::thread crowd([&] {
    for (int page = 1; page <= kPages; ++page) {
      for (int s = 0; s < kSources; ++s) forged.Send(beamtest::Ip("10.99.0." + std::to_string(100 + s)), uint8_t(page));
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    done = true;
  });
  double longest = 0;
  int messages = 0;
  while (!done) {
    const double start = ThreadCpuMs();
    Service();
    longest = std::max(longest, ThreadCpuMs() - start);
    ++messages;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  crowd.join();
  for (int i = 0; i < 20; ++i) {
    const double start = ThreadCpuMs();
    Service();
    longest = std::max(longest, ThreadCpuMs() - start);
  }
  RecordProperty("longest_service_cpu_us", int(longest * 1000));
  EXPECT_LT(longest, kMaxServiceCpuMs) << "the longest of " << messages << " service messages, in ms of CPU";

  // A plain frame right after: exact, in its instance only.
  Send(1, {10, 20, 30});
  Deliver();
  EXPECT_EQ(ChannelLevels(insts[0]), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(ChannelLevels(insts[1]), (std::vector<int32_t>{0, 0, 0}));

#if !defined(__SANITIZE_ADDRESS__)
  // One list for the four pages, at most 8192 entries of about 300 bytes:
  // a list per page would take four times that.
  RecordProperty("resident_growth_kb", int(ResidentKb() - residentBefore));
  EXPECT_LT(ResidentKb() - residentBefore, 6 * 1024) << "kB grown under the flood";
#else
  (void)residentBefore;
#endif
}

} // namespace
