// A hostile network: a flood of forged ArtPollReplies from many addresses,
// every BindIndex of each, while sixteen instances (four pages) share one
// interface. No service message may hold the host's thread for long, DMX
// still arrives exact, and the node list stays one bounded list.
#include "artnet/packets.h"
#include "fixture.h"
#include "support/forged_replies.h"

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
#define BEAM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BEAM_SANITIZED 1
#endif
#endif

#if defined(BEAM_SANITIZED)
constexpr double kMaxServiceCpuMs = 25; // the sanitizer's checks cost several times the work
#else
constexpr double kMaxServiceCpuMs = 5;
#endif

// The forged sources: 40 addresses of the namespace's /24, none of them
// real, each answering with every page.
constexpr int kSources = 40;
constexpr int kPages = 255;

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
  beamtest::ForgedReplies forged;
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
      for (int s = 0; s < kSources; ++s) forged.Send(beamtest::Ip("10.99.0." + std::to_string(100 + s)), uint8_t(page), Ns().addr);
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

#if !defined(BEAM_SANITIZED)
  // One list for the four pages, at most 8192 entries of about 300 bytes:
  // a list per page would take four times that.
  RecordProperty("resident_growth_kb", int(ResidentKb() - residentBefore));
  EXPECT_LT(ResidentKb() - residentBefore, 6 * 1024) << "kB grown under the flood";
#else
  (void)residentBefore;
#endif
}

} // namespace
