// ArtDmx datagrams per second that Beamcast gets onto the wire, driven by the
// stand-in host with a new raw_dmx of 512 pairs per service message and
// update 0, against a plain sendto loop of the same 530-byte broadcast, in the
// same run. Both are counted where they arrive: a socket in the peer
// namespace, drained by its own thread.
//
//   tx_bench PLUGIN [SECONDS_PER_ROUND] [ROUNDS]
//
// Rounds alternate which of the two goes first; the result is the median of
// the rounds' ratios and their spread.
// Runs inside the private namespace only (scripts/bench starts it there).
#include "benchmarks/plain_loop.h"
#include "standin/host.h"
#include "support/netns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void Fail(const std::string &what) {
  std::fprintf(stderr, "tx_bench: %s\n", what.c_str());
  std::exit(1);
}

// Counts 530-byte ArtDmx datagrams reaching the peer until told to stop.
class CPeerCounter {
public:
  CPeerCounter() : mSocket(true, "", 6454) {
    beambench::GrowReceiveBuffer(mSocket.fd());
    mThread = std::thread([this] { Run(); });
  }
  ~CPeerCounter() {
    mStop = true;
    mThread.join();
  }
  uint64_t Count() const { return mCount.load(); }

private:
  void Run() {
    uint8_t buffer[1500];
    while (!mStop) {
      pollfd p = {mSocket.fd(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      for (;;) {
        ssize_t n = recv(mSocket.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) break;
        if (size_t(n) == beambench::kArtDmxBytes && buffer[8] == 0x00 && buffer[9] == 0x50) mCount++;
      }
    }
  }
  beamtest::UdpSocket mSocket;
  std::atomic<bool> mStop{false};
  std::atomic<uint64_t> mCount{0};
  std::thread mThread;
};

struct Round {
  uint64_t arrived = 0;
  double seconds = 0;
  double Rate() const { return seconds > 0 ? double(arrived) / seconds : 0; }
};

// Times a sending loop and counts what the peer saw of it.
template <typename Step> Round Measure(CPeerCounter &peer, double seconds, Step step) {
  const uint64_t before = peer.Count();
  const auto t0 = Clock::now();
  const auto end = t0 + std::chrono::duration<double>(seconds);
  uint64_t steps = 0;
  while ((++steps & 63) != 0 || Clock::now() < end) step();
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  usleep(100 * 1000); // the last datagrams still on their way
  return {peer.Count() - before, elapsed};
}

std::string HexFrame(uint8_t seed) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 512; ++i) {
    uint8_t v = uint8_t(seed + i);
    s += kDigits[v >> 4];
    s += kDigits[v & 15];
  }
  return s;
}

} // namespace

int main(int argc, char **argv) {
  beamtest::RequirePrivateNetns(); // before any socket
  if (argc < 2) Fail("usage: tx_bench PLUGIN [SECONDS_PER_ROUND] [ROUNDS]");
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 9;
  const std::string &addr = beamtest::Ns().addr;
  const std::string &bcast = beamtest::Ns().bcast;

  corvala::CSteadyClock clock;
  corvala::CHost host(clock);
  corvala::CLoadError error;
  corvala::CPlugin *plugin = host.Load(argv[1], &error);
  if (plugin == nullptr) Fail(std::string(argv[1]) + ": " + error.mReason);
  corvala::CInstance *inst = host.CreateInstance(*plugin);
  inst->SetInputFromText("intf_addr", addr);
  inst->SetInputFromText("universe", "1");
  inst->SetInputFromText("update", "0");
  host.Activate(*inst);
  if (inst->OutputById("anrd") == nullptr || inst->OutputById("anrd")->mValue.Int() != 1)
    Fail("the sender did not get a port on " + addr);

  // The values the host hands over: two frames, alternating, so that every
  // service message brings a new one.
  corvala::CStoredValue frames[2] = {corvala::CStoredValue::Text(HexFrame(0).c_str()),
                                     corvala::CStoredValue::Text(HexFrame(1).c_str())};
  const uint16_t rawDmx = 5;
  uint64_t n = 0;
  auto pluginStep = [&] {
    {
      corvala::CHost::CCallScope scope(host);
      inst->Info().mHandlePropertyChangeValue(&host.Parameters(), &inst->Info(), rawDmx, nullptr, frames[n++ & 1].Ptr(),
                                              0);
    }
    host.Service();
  };

  // The plain loop: sockets set up and bound as the engine's, one on the
  // wildcard address (so it, too, hears every broadcast of the run) and the
  // one it sends from on the interface's address; the same datagram.
  int listenFd = beambench::OpenPlainSocket(6454);
  int fd = beambench::OpenPlainSocket(6454, inet_addr(addr.c_str()));
  if (listenFd < 0 || fd < 0) Fail("cannot bind the plain sockets");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(6454);
  inet_pton(AF_INET, bcast.c_str(), &to.sin_addr);
  std::vector<uint8_t> datagram = beambench::ArtDmxDatagram(0x5A);
  auto plainStep = [&] {
    datagram[12]++;
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
  };

  CPeerCounter peer;
  usleep(50 * 1000);
  Round plug, plain;
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) {
    // Alternating which goes first evens out drift in the machine's load.
    Round a, b;
    if (r % 2 == 0) {
      a = Measure(peer, seconds, pluginStep);
      b = Measure(peer, seconds, plainStep);
    } else {
      b = Measure(peer, seconds, plainStep);
      a = Measure(peer, seconds, pluginStep);
    }
    std::printf("round %d: Beamcast %.0f datagrams/s, plain sendto %.0f datagrams/s, ratio %.3f\n", r + 1, a.Rate(),
                b.Rate(), b.Rate() > 0 ? a.Rate() / b.Rate() : 0.0);
    if (b.Rate() > 0) ratios.push_back(a.Rate() / b.Rate());
    plug.arrived += a.arrived, plug.seconds += a.seconds;
    plain.arrived += b.arrived, plain.seconds += b.seconds;
  }
  close(fd);
  close(listenFd);
  host.Shutdown();
  if (ratios.empty()) Fail("the peer counted nothing");
  // One round on a shared machine swings by tens of percent: the median of
  // the rounds is the figure, the spread says how far to trust it.
  std::sort(ratios.begin(), ratios.end());
  const size_t mid = ratios.size() / 2;
  const double median = ratios.size() % 2 != 0 ? ratios[mid] : (ratios[mid - 1] + ratios[mid]) / 2;
  std::printf("Beamcast: %.0f datagrams/s; plain sendto: %.0f datagrams/s (all rounds)\n", plug.Rate(), plain.Rate());
  std::printf("ratio: median %.3f of %zu rounds, spread %.3f to %.3f (target 0.9)\n", median, ratios.size(),
              ratios.front(), ratios.back());
  return 0;
}
