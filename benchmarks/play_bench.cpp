// corvala play's timing: a capture of 64 universes at 44 Hz (a console's
// whole rig, every frame of 512 channels, all 64 at each instant) replayed
// to a socket in the peer namespace. Reports what play says of its own
// timing error (median and p99 of |sent - due|), the same error seen where
// the frames arrive, and the CPU and memory the replay cost.
//
//   play_bench CORVALA [SECONDS]   (default 60)
//
// Runs inside the private namespace only (scripts/bench starts it there).
#include "benchmarks/plain_loop.h"
#include "cli/capture_bytes.h"
#include "support/netns.h"
#include "support/program.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace capturetest;
using Clock = std::chrono::steady_clock;

constexpr int kUniverses = 64;
constexpr int64_t kPeriodUs = 1000000 / 44;

void Fail(const std::string &what) {
  std::fprintf(stderr, "play_bench: %s\n", what.c_str());
  std::exit(1);
}

// The capture, written as it is built: one packet at a time.
void WriteShow(const std::string &path, int seconds) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("cannot write " + path);
  Bytes head = Pcap(kLinkRaw, {});
  std::fwrite(head.data(), 1, head.size(), f);
  const int64_t frames = int64_t(seconds) * 1000000 / kPeriodUs;
  for (int64_t k = 0; k < frames; ++k) {
    for (int u = 0; u < kUniverses; ++u) {
      Bytes levels(512, uint8_t(k));
      levels[0] = uint8_t(u);
      Bytes record = Pcap(kLinkRaw, {{1700000000000000 + k * kPeriodUs, IPv4(ArtDmx(uint16_t(u), levels,
                                                                                        uint8_t(k % 255 + 1)))}});
      std::fwrite(record.data() + head.size(), 1, record.size() - head.size(), f);
    }
  }
  std::fclose(f);
}

// Arrival times of the first datagram of each instant (universe 0), in us.
class CArrivals {
public:
  CArrivals() : mSocket(true, "", 6454) {
    beambench::GrowReceiveBuffer(mSocket.fd());
    mThread = std::thread([this] { Run(); });
  }
  ~CArrivals() {
    mStop = true;
    mThread.join();
  }
  std::vector<int64_t> mFirstOfInstant;
  uint64_t mCount = 0;

private:
  void Run() {
    uint8_t buffer[1500];
    while (!mStop) {
      pollfd p = {mSocket.fd(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      for (;;) {
        const ssize_t n = recv(mSocket.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) break;
        ++mCount;
        if (n > 18 && buffer[14] == 0 && buffer[15] == 0)
          mFirstOfInstant.push_back(
              std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
      }
    }
  }
  beamtest::UdpSocket mSocket;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

int64_t Quantile(std::vector<int64_t> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(std::ceil(q * double(v.size()))) - 1)];
}

} // namespace

int main(int argc, char **argv) {
  beamtest::RequirePrivateNetns();
  if (argc < 2) Fail("usage: play_bench CORVALA [SECONDS]");
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  char dir[] = "/tmp/play_bench.XXXXXX";
  if (mkdtemp(dir) == nullptr) Fail("no temporary folder");
  const std::string file = std::string(dir) + "/show.pcap";
  WriteShow(file, seconds);

  beamtest::ProgramRun run;
  CArrivals arrivals;
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  const Clock::time_point start = Clock::now();
  run = beamtest::RunProgram({argv[1], "play", file, "--intf", beamtest::Ns().addr2, "--to", beamtest::Ns().peerAddr});
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  getrusage(RUSAGE_CHILDREN, &after);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::system(("rm -rf " + std::string(dir)).c_str());
  if (run.mStatus != 0) Fail("play failed: " + run.mErr);

  const auto cpu = [](const rusage &r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  // Where the frames arrived: each instant's first frame against the
  // schedule, aligned on the median offset (the receiving thread's own
  // wake-up is part of what this sees).
  std::vector<int64_t> offsets;
  for (size_t k = 0; k < arrivals.mFirstOfInstant.size(); ++k)
    offsets.push_back(arrivals.mFirstOfInstant[k] - arrivals.mFirstOfInstant[0] - int64_t(k) * kPeriodUs);
  const int64_t middle = Quantile(offsets, 0.5);
  std::vector<int64_t> errors;
  for (int64_t o : offsets) errors.push_back(std::llabs(o - middle));

  std::printf("play_bench: %d universes at 44 Hz for %d s, 512 channels each\n", kUniverses, seconds);
  std::printf("  play says: %s", run.mOut.c_str());
  std::printf("  arrived: %llu datagrams; each instant's first frame against the schedule: median %lld us, p99 %lld us\n",
              static_cast<unsigned long long>(arrivals.mCount), static_cast<long long>(Quantile(errors, 0.5)),
              static_cast<long long>(Quantile(errors, 0.99)));
  std::printf("  cpu: %.2f s in %.1f s (%.1f %% of one core); largest resident size %.1f MB\n",
              cpu(after) - cpu(before), wall, 100.0 * (cpu(after) - cpu(before)) / wall,
              double(after.ru_maxrss) / 1024.0);
  return 0;
}
