// ArtDmx datagrams per second drained by artnet_read for one enabled output
// port (one source, and two sources merging HTP), against a plain recvfrom
// loop on an identical socket fed the same way, in the same run.
//
// Each iteration queues a batch of datagrams on the receiving socket (not
// timed), then times only the drain. Runs inside the private namespace:
// the sources are a socket in the peer namespace (10.99.0.2) and one on
// 10.99.0.3; the node listens on 10.99.0.1.
#include "artnet/private.h"
#include "benchmarks/plain_loop.h"
#include "support/netns.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int kBatch = 256;
const uint16_t kPlainPort = 6455;

struct Rates {
  double datagrams = 0;
  double seconds = 0;
  double rate() const { return seconds > 0 ? datagrams / seconds : 0; }
};

artnet_node gNode = nullptr;
int gPlain = -1;
std::unique_ptr<beamtest::UdpSocket> gPeer;  // source X
std::unique_ptr<beamtest::UdpSocket> gLocal; // source Y
long gDmxCalls = 0;
Rates gEngine[2], gLoop[2]; // by source count - 1

void Fail(const char *what) {
  std::fprintf(stderr, "rx_bench: %s\n", what);
  std::exit(1);
}

// Queues one batch; with two sources they alternate, so every frame merges.
void Fill(int sources, uint16_t port) {
  static const std::vector<uint8_t> x = beambench::ArtDmxDatagram(0x40), y = beambench::ArtDmxDatagram(0x80);
  const std::string &to = beamtest::Ns().addr;
  for (int i = 0; i < kBatch; i++) {
    if (sources == 2 && (i & 1))
      gLocal->SendTo(to, y, port);
    else
      gPeer->SendTo(to, x, port);
  }
}

int OnDmx(artnet_node, int, void *) {
  gDmxCalls++;
  return 0;
}

double DrainEngine(Rates &r) {
  const long before = gDmxCalls;
  const auto t0 = std::chrono::steady_clock::now();
  if (artnet_read(gNode, 0) != ARTNET_OK) Fail("artnet_read failed");
  const auto t1 = std::chrono::steady_clock::now();
  const double s = std::chrono::duration<double>(t1 - t0).count();
  r.datagrams += double(gDmxCalls - before);
  r.seconds += s;
  return s;
}

double DrainPlain(Rates &r) {
  uint8_t buffer[ARTNET_MAX_PACKET];
  long count = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(gPlain, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
    if (n < 0) break;
    count++;
  }
  const auto t1 = std::chrono::steady_clock::now();
  const double s = std::chrono::duration<double>(t1 - t0).count();
  r.datagrams += double(count);
  r.seconds += s;
  return s;
}

// Both receivers get the same batch in every iteration, each drained right
// after it was queued, taking turns at going first, so load from elsewhere
// on the machine falls on both alike.
// The reported time is the engine's.
void BM_Drain(benchmark::State &state) {
  const int sources = int(state.range(0));
  Rates &engine = gEngine[sources - 1];
  Rates &loop = gLoop[sources - 1];
  bool engineFirst = true;
  for (auto _ : state) {
    double s = 0;
    if (engineFirst) {
      Fill(sources, uint16_t(ARTNET_PORT));
      s = DrainEngine(engine);
      Fill(sources, kPlainPort);
      DrainPlain(loop);
    } else {
      Fill(sources, kPlainPort);
      DrainPlain(loop);
      Fill(sources, uint16_t(ARTNET_PORT));
      s = DrainEngine(engine);
    }
    engineFirst = !engineFirst;
    state.SetIterationTime(s);
  }
  state.counters["engine_per_s"] = engine.rate();
  state.counters["recvfrom_per_s"] = loop.rate();
  state.counters["ratio"] = loop.rate() > 0 ? engine.rate() / loop.rate() : 0;
  if (sources == 2 && gNode->out[0].ipB == 0) state.SkipWithError("second source never merged");
}

BENCHMARK(BM_Drain)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  beamtest::RequirePrivateNetns(); // before any socket
  if (!beamtest::Ns().veth) Fail("needs the namespace with a peer");
  benchmark::Initialize(&argc, argv);

  gNode = artnet_new(beamtest::Ns().addr.c_str(), 0);
  if (!gNode) Fail("cannot create the node");
  if (artnet_set_port_addr(gNode, 0, ARTNET_DIR_OUTPUT, 0x01) != ARTNET_OK) Fail("cannot enable the port");
  artnet_set_dmx_handler(gNode, OnDmx, nullptr);
  if (artnet_start(gNode) != ARTNET_OK) Fail("cannot start the node");
  int32_t sds[ARTNET_MAX_SOCKETS];
  for (int i = 0, count = artnet_get_sds(gNode, sds); i < count; i++) beambench::GrowReceiveBuffer(sds[i]);
  // The same socket as the engine's, on another port.
  gPlain = beambench::OpenPlainSocket(kPlainPort);
  if (gPlain < 0) Fail("cannot bind the plain socket");
  beambench::GrowReceiveBuffer(gPlain);
  gPeer = std::make_unique<beamtest::UdpSocket>(true, "", 6460);
  gLocal = std::make_unique<beamtest::UdpSocket>(false, beamtest::Ns().addr2, 6461);
  artnet_read(gNode, 0); // its own start-up traffic

  benchmark::RunSpecifiedBenchmarks();

  std::printf("\n%-28s %14s %14s %7s\n", "ArtDmx drained", "artnet_read/s", "recvfrom/s", "ratio");
  const char *names[2] = {"one source", "two sources, HTP merge"};
  for (int i = 0; i < 2; i++) {
    const double engine = gEngine[i].rate(), loop = gLoop[i].rate();
    if (engine <= 0 || loop <= 0) continue;
    std::printf("%-28s %14.0f %14.0f %7.3f\n", names[i], engine, loop, engine / loop);
  }

  artnet_stop(gNode);
  artnet_destroy(gNode);
  close(gPlain);
  benchmark::Shutdown();
  return 0;
}
