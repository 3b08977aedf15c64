// ArtDmx drained by artnet_read for one enabled output port, against a plain
// loop of one recvfrom per datagram on a socket bound the same way, in the
// same run (and a plain loop of recvmmsg batches, which shows what batching
// alone saves on this system): unicast (the node's own-address socket; the loop's bound to the
// address) and broadcast (the wildcard socket; the loop's on the wildcard),
// from one source and from two that the port merges (HTP). Each reports the
// receive rate (datagrams per second while draining) and the CPU time per
// datagram (of this thread, which the system's receive work is charged to).
//
//   rx_bench [SECONDS_PER_ROUND] [ROUNDS] [QUEUED]
//
// Each step queues QUEUED datagrams (default 256, not timed) on one socket
// and drains them, for the engine and each loop, who goes first turning
// round from step to step and round to round. The result is the median of the
// rounds' ratios and their spread. Last, what a universe at 44 frames a
// second costs (drains that find one datagram), and the check of the sockets
// at every service message. Runs inside the private namespace only (scripts/bench
// starts it there): the sources are a socket in the peer namespace
// (10.99.0.2) and one on 10.99.0.3; the node listens on 10.99.0.1.
#include "artnet/private.h"
#include "benchmarks/measure.h"
#include "benchmarks/plain_loop.h"
#include "support/netns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using beambench::Median;
using beambench::ThreadCpuSeconds;

using Clock = std::chrono::steady_clock;

const uint16_t kPlainPort = 6455;

void Fail(const std::string &what) {
  std::fprintf(stderr, "rx_bench: %s\n", what.c_str());
  std::exit(1);
}

// Drains timed. The rate is the median of the drains' rates: a drain the
// system interrupted to run something else would otherwise weigh as much as
// many that ran through. CPU time counts only what this thread used.
struct Tally {
  double datagrams = 0, cpu = 0;
  std::vector<double> rates;
  double Rate() const { return Median(rates); }
  double CpuPerDatagram() const { return datagrams > 0 ? cpu / datagrams : 0; }
  void Add(const Tally &t) {
    datagrams += t.datagrams, cpu += t.cpu;
    rates.insert(rates.end(), t.rates.begin(), t.rates.end());
  }
};

// Times one drain, which gives the datagrams it took.
template <typename Drain> Tally Time(Drain drain) {
  const double cpu0 = ThreadCpuSeconds();
  const auto t0 = Clock::now();
  const long got = drain();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  Tally t{double(got), ThreadCpuSeconds() - cpu0, {}};
  if (got > 0 && seconds > 0) t.rates.push_back(double(got) / seconds);
  return t;
}

enum { kEngine, kPlain, kBatched, kSides };

struct Case {
  const char *name;
  bool broadcast;
  int sources;
};

const Case kCases[] = {
    {"unicast, one source", false, 1},
    {"unicast, two sources (HTP)", false, 2},
    {"broadcast, one source", true, 1},
    {"broadcast, two sources (HTP)", true, 2},
};

class CBench {
public:
  CBench() {
    mNode = artnet_new(beamtest::Ns().addr.c_str(), 0);
    if (!mNode) Fail("cannot create the node");
    if (artnet_set_port_addr(mNode, 0, ARTNET_DIR_OUTPUT, 0x01) != ARTNET_OK) Fail("cannot enable the port");
    artnet_set_dmx_handler(mNode, OnDmx, this);
    if (artnet_start(mNode) != ARTNET_OK) Fail("cannot start the node");
    int32_t sds[ARTNET_MAX_SOCKETS];
    for (int i = 0, count = artnet_get_sds(mNode, sds); i < count; i++) beambench::GrowReceiveBuffer(sds[i]);
    // Bound as the node's two sockets, on another port.
    mPlainUnicast = beambench::OpenPlainSocket(kPlainPort, inet_addr(beamtest::Ns().addr.c_str()));
    mPlainBroadcast = beambench::OpenPlainSocket(kPlainPort);
    if (mPlainUnicast < 0 || mPlainBroadcast < 0) Fail("cannot bind the plain sockets");
    beambench::GrowReceiveBuffer(mPlainUnicast);
    beambench::GrowReceiveBuffer(mPlainBroadcast);
    for (int i = 0; i < kBatch; ++i) {
      mBatchIov[i] = {mBatchData[i], sizeof mBatchData[i]};
      mBatch[i] = {};
      mBatch[i].msg_hdr.msg_name = &mBatchFrom[i];
      mBatch[i].msg_hdr.msg_iov = &mBatchIov[i];
      mBatch[i].msg_hdr.msg_iovlen = 1;
    }
    mPeer = std::make_unique<beamtest::UdpSocket>(true, "", 6460);
    mLocal = std::make_unique<beamtest::UdpSocket>(false, beamtest::Ns().addr2, 6461);
    usleep(100 * 1000);
    artnet_read(mNode, 0); // its own start-up traffic
  }
  ~CBench() {
    close(mPlainUnicast);
    close(mPlainBroadcast);
    artnet_stop(mNode);
    artnet_destroy(mNode);
  }
  int Capacity() const { return mNode->received ? mNode->received->capacity : 1; }

  // Queues datagrams for the engine or the loop; two sources alternate, so
  // that every frame merges.
  void Fill(const Case &c, bool engine, int queued) {
    static const std::vector<uint8_t> x = beambench::ArtDmxDatagram(0x40), y = beambench::ArtDmxDatagram(0x80);
    const std::string &to = c.broadcast ? beamtest::Ns().bcast : beamtest::Ns().addr;
    const uint16_t port = engine ? uint16_t(ARTNET_PORT) : kPlainPort;
    for (int i = 0; i < queued; i++) {
      if (c.sources == 2 && (i & 1))
        mLocal->SendTo(to, y, port);
      else
        mPeer->SendTo(to, x, port);
    }
  }

  Tally DrainEngine() {
    return Time([this] {
      const long before = mDmxCalls;
      if (artnet_read(mNode, 0) != ARTNET_OK) Fail("artnet_read failed");
      return mDmxCalls - before;
    });
  }

  // The loop of recvmmsg batches, its headers built once as the engine's buffer is.
  Tally DrainPlainBatched(const Case &c) {
    const int fd = c.broadcast ? mPlainBroadcast : mPlainUnicast;
    return Time([this, fd] {
      long count = 0;
      for (;;) {
        for (mmsghdr &m : mBatch) m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
        const int got = recvmmsg(fd, mBatch, kBatch, MSG_DONTWAIT, nullptr);
        if (got <= 0) break;
        count += got;
        if (got < kBatch) break;
      }
      return count;
    });
  }

  Tally DrainPlain(const Case &c) {
    const int fd = c.broadcast ? mPlainBroadcast : mPlainUnicast;
    return Time([fd] {
      uint8_t buffer[ARTNET_MAX_PACKET];
      long count = 0;
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        if (recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len) < 0) break;
        count++;
      }
      return count;
    });
  }

  Tally Drain(int side, const Case &c) {
    return side == kEngine ? DrainEngine() : side == kPlain ? DrainPlain(c) : DrainPlainBatched(c);
  }

  bool Merged() const { return mNode->out[0].ipB != 0; }

  // CPU seconds of one zero-wait read with nothing waiting: the look at the
  // node's sockets that the receivers of an interface make once per tick.
  double CheckSeconds(int times) {
    const long before = mDmxCalls;
    const double cpu0 = ThreadCpuSeconds();
    for (int i = 0; i < times; ++i)
      if (artnet_read(mNode, 0) != ARTNET_OK) Fail("artnet_read failed");
    const double cpu = ThreadCpuSeconds() - cpu0;
    if (mDmxCalls != before) Fail("a frame came while the sockets were to be idle");
    return cpu / times;
  }

private:
  static int OnDmx(artnet_node, int, void *user) {
    static_cast<CBench *>(user)->mDmxCalls++;
    return 0;
  }
  static constexpr int kBatch = ARTNET_RECEIVE_BATCH;
  artnet_node mNode = nullptr;
  int mPlainUnicast = -1, mPlainBroadcast = -1;
  mmsghdr mBatch[kBatch];
  iovec mBatchIov[kBatch];
  sockaddr_in mBatchFrom[kBatch];
  uint8_t mBatchData[kBatch][ARTNET_MAX_PACKET];
  std::unique_ptr<beamtest::UdpSocket> mPeer, mLocal;
  long mDmxCalls = 0;
};

// The engine and both loops in turns for about `seconds`, the first of each
// step turning round.
void Round(CBench &bench, const Case &c, double seconds, int queued, int offset, Tally tallies[kSides]) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (int step = 0; step < 6 || Clock::now() < end; ++step) {
    for (int k = 0; k < kSides; ++k) {
      const int side = (step + offset + k) % kSides;
      bench.Fill(c, side == kEngine, queued);
      tallies[side].Add(bench.Drain(side, c));
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  beamtest::RequirePrivateNetns(); // before any socket
  if (!beamtest::Ns().veth) Fail("needs the namespace with a peer");
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  const int queued = argc > 3 ? std::atoi(argv[3]) : 256;
  if (seconds <= 0 || rounds < 1 || queued < 1) Fail("usage: rx_bench [SECONDS_PER_ROUND] [ROUNDS] [QUEUED]");

  CBench bench;
  std::printf("receive: %d datagram(s) per system call, %d queued per drain\n", bench.Capacity(), queued);
  const size_t cases = sizeof kCases / sizeof kCases[0];
  // Per case, the rounds' ratios: the engine's rate over the plain loop's,
  // the plain loop's CPU per datagram over the engine's and over the
  // batched loop's (above 1: it costs less than the plain loop).
  std::vector<std::vector<double>> rateRatios(cases), cpuRatios(cases), batchRatios(cases);
  std::vector<std::vector<Tally>> all(cases, std::vector<Tally>(kSides));
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < cases; ++i) {
      const Case &c = kCases[i];
      Tally t[kSides];
      Round(bench, c, seconds / double(cases), queued, r, t);
      if (c.sources == 2 && !bench.Merged()) Fail("the second source never merged");
      for (const Tally &side : t)
        if (side.datagrams <= 0) Fail(std::string(c.name) + ": nothing arrived");
      const double plainCpu = t[kPlain].CpuPerDatagram();
      const double rate = t[kEngine].Rate() / t[kPlain].Rate(), cpu = plainCpu / t[kEngine].CpuPerDatagram();
      const double batch = plainCpu / t[kBatched].CpuPerDatagram();
      std::printf("round %d %-30s artnet_read %8.0f/s %6.3f us, recvfrom %8.0f/s %6.3f us, recvmmsg %6.3f us: "
                  "rate %.3f, cpu %.3f, batch %.3f\n",
                  r + 1, c.name, t[kEngine].Rate(), t[kEngine].CpuPerDatagram() * 1e6, t[kPlain].Rate(), plainCpu * 1e6,
                  t[kBatched].CpuPerDatagram() * 1e6, rate, cpu, batch);
      rateRatios[i].push_back(rate);
      cpuRatios[i].push_back(cpu);
      batchRatios[i].push_back(batch);
      for (int k = 0; k < kSides; ++k) all[i][k].Add(t[k]);
    }
  }

  auto spread = [](const std::vector<double> &v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f (%.3f-%.3f)", Median(v), *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return std::string(text);
  };
  std::printf("\n%-30s %11s %11s %9s %9s %9s  %s\n", "ArtDmx drained (all rounds)", "artnet_read", "recvfrom",
              "us/dgram", "us/dgram", "recvmmsg", "medians of the rounds (spread)");
  for (size_t i = 0; i < cases; ++i) {
    const std::vector<Tally> &t = all[i];
    std::printf("%-30s %9.0f/s %9.0f/s %9.3f %9.3f %9.3f  rate %s, cpu %s, batch %s\n", kCases[i].name,
                t[kEngine].Rate(), t[kPlain].Rate(), t[kEngine].CpuPerDatagram() * 1e6,
                t[kPlain].CpuPerDatagram() * 1e6, t[kBatched].CpuPerDatagram() * 1e6, spread(rateRatios[i]).c_str(),
                spread(cpuRatios[i]).c_str(), spread(batchRatios[i]).c_str());
  }
  std::printf("rate: the engine's over the recvfrom loop's; cpu: the recvfrom loop's CPU per datagram over the "
              "engine's; batch: over the recvmmsg loop's\n");
  std::printf("targets: rate 1.0 or more, cpu 0.95 or more (above 1.0 with batched reads)\n");

  // What a receiver costs: a drain that finds one datagram, 44 times a
  // second for each universe, and the idle read that the receivers on an
  // interface make once per service message (nodes/).
  Tally sparse;
  for (int step = 0; step < 2000; ++step) {
    bench.Fill(kCases[0], true, 1);
    sparse.Add(bench.DrainEngine());
  }
  const double check = bench.CheckSeconds(20000);
  std::printf("one datagram per drain: %.2f us of CPU; a universe at 44 frames/s: %.0f us of CPU per second\n",
              sparse.CpuPerDatagram() * 1e6, sparse.CpuPerDatagram() * 44 * 1e6);
  std::printf("an idle read of an interface's sockets: %.2f us; at 1000 service messages/s: %.0f us per second\n",
              check * 1e6, check * 1000 * 1e6);
  return 0;
}
