// The cost of a frame with many instances on one interface: N Beamcast
// instances on universes 0..N-1, each sending 44 frames a second, in one
// stand-in host, and N Beamcatch instances receiving them in another, in
// the peer namespace. Each host runs on a thread of its own; its CPU time
// (the thread's) is divided by the frames it sent or took in. Run with one
// instance and with 64, it shows whether a frame costs more when there are
// many: by more than 20 % is a failure (exit status 1).
//
//   pages_bench BEAMCAST BEAMCATCH [SECONDS_PER_RUN]
//
// Runs inside the private namespace only (scripts/bench starts it there).
#include "benchmarks/measure.h"
#include "benchmarks/host_rhythm.h"
#include "benchmarks/plain_loop.h"
#include "standin/host.h"
#include "support/netns.h"

#include <poll.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using beambench::ThreadCpuSeconds;

constexpr double kFramesPerSecond = 44.0;
constexpr double kAllowedGrowth = 1.20;

using beambench::SleepToNextMs;
using beambench::SteadyMs;

corvala::CPlugin *LoadOrExit(corvala::CHost &host, const char *path) {
  corvala::CLoadError error;
  corvala::CPlugin *plugin = host.Load(path, &error);
  if (plugin == nullptr) {
    std::fprintf(stderr, "pages_bench: %s: %s\n", path, error.mReason.c_str());
    std::exit(2);
  }
  return plugin;
}

// n instances of the plug-in on universes 0..n-1, with these further
// inputs, active and served once.
std::vector<corvala::CInstance *> StartInstances(corvala::CHost &host, corvala::CManualClock &clock, const char *path,
                                                 int n,
                                                 const std::vector<std::pair<const char *, std::string>> &inputs) {
  corvala::CPlugin *plugin = LoadOrExit(host, path);
  std::vector<corvala::CInstance *> insts;
  for (int i = 0; i < n; ++i) {
    corvala::CInstance *inst = host.CreateInstance(*plugin);
    inst->SetInputFromText("universe", std::to_string(i));
    for (const auto &[name, value] : inputs) inst->SetInputFromText(name, value);
    host.Activate(*inst);
    insts.push_back(inst);
  }
  clock.Set(SteadyMs());
  host.Service();
  return insts;
}

// One host's run: its CPU seconds and the frames it handled.
struct HostRun {
  double cpu = 0;
  uint64_t frames = 0;
};

// Counts the Art-Net datagrams that reach the peer namespace.
class CWireCounter {
public:
  CWireCounter() : mSocket(true, "", 6454) {
    beambench::GrowReceiveBuffer(mSocket.fd());
    mThread = std::thread([this] {
      uint8_t buffer[1500];
      while (!mStop) {
        pollfd p = {mSocket.fd(), POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        while (recv(mSocket.fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) mCount++;
      }
    });
  }
  ~CWireCounter() {
    mStop = true;
    mThread.join();
  }
  uint64_t Count() const { return mCount.load(); }

private:
  beamtest::UdpSocket mSocket;
  std::atomic<bool> mStop{false};
  std::atomic<uint64_t> mCount{0};
  std::thread mThread;
};

struct ReceiverArgs {
  const char *plugin;
  int instances;
  std::atomic<bool> *ready;
  std::atomic<bool> *stop;
  HostRun *result;
};

// The receiving host, run inside the peer namespace; counted from the
// moment the sender starts until it stops.
void RunReceivers(void *user) {
  auto *a = static_cast<ReceiverArgs *>(user);
  corvala::CManualClock clock(SteadyMs());
  corvala::CHost host(clock);
  std::vector<corvala::CInstance *> insts = StartInstances(
      host, clock, a->plugin, a->instances, {{"intf_addr", beamtest::Ns().peerAddr}, {"channels", "1-16"}});
  *a->ready = true;
  auto fired = [&] {
    uint64_t n = 0;
    for (corvala::CInstance *inst : insts) n += inst->Output(5)->mFireCount;
    return n;
  };
  const uint64_t firedBefore = fired();
  const double cpuBefore = ThreadCpuSeconds();
  while (!*a->stop) {
    clock.Set(SteadyMs());
    host.Service();
    SleepToNextMs();
  }
  a->result->cpu = ThreadCpuSeconds() - cpuBefore;
  a->result->frames = fired() - firedBefore;
  host.Shutdown();
}

struct Run {
  HostRun sender, receiver;
  double wirePerSecond = 0;
};

Run Measure(const char *beamcast, const char *beamcatch, int instances, double seconds) {
  Run run;
  std::atomic<bool> ready{false}, stop{false};
  ReceiverArgs args{beamcatch, instances, &ready, &stop, &run.receiver};
  std::thread receiver([&] { beamtest::InPeerNamespace(&RunReceivers, &args); });
  while (!ready) SleepToNextMs();

  corvala::CManualClock clock(SteadyMs());
  corvala::CHost host(clock);
  std::vector<corvala::CInstance *> insts =
      StartInstances(host, clock, beamcast, instances, {{"intf_addr", beamtest::Ns().addr}, {"update", "0"}});

  std::string frame(1024, '0');
  const char *hex = "0123456789ABCDEF";
  const double period = 1000.0 / kFramesPerSecond;
  std::vector<double> due(insts.size());
  const uint32_t start = SteadyMs();
  for (size_t i = 0; i < due.size(); ++i) due[i] = start + period * double(i) / double(due.size());
  CWireCounter wire;
  const uint64_t wireBefore = wire.Count();
  const double cpuBefore = ThreadCpuSeconds();
  uint64_t sent = 0;
  for (uint32_t now = start; now - start < uint32_t(seconds * 1000); now = SteadyMs()) {
    clock.Set(now);
    for (size_t i = 0; i < insts.size(); ++i) {
      if (double(now) < due[i]) continue;
      due[i] += period;
      frame[0] = hex[sent & 0x0F]; // a new look every frame
      insts[i]->SetInputText(5, frame.c_str());
      sent++;
    }
    host.Service();
    SleepToNextMs();
  }
  run.sender.cpu = ThreadCpuSeconds() - cpuBefore;
  run.sender.frames = sent;
  run.wirePerSecond = double(wire.Count() - wireBefore) / seconds;
  stop = true;
  receiver.join();
  host.Shutdown();
  return run;
}

double MicrosPerFrame(const HostRun &r) { return r.frames ? r.cpu * 1e6 / double(r.frames) : 0; }

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pages_bench BEAMCAST BEAMCATCH [SECONDS_PER_RUN]\n");
    return 2;
  }
  beamtest::RequirePrivateNetns(); // before any socket
  const double seconds = argc > 3 ? std::atof(argv[3]) : 5.0;
  std::printf("pages_bench: instances on universes 0..N-1, %.0f frames a second each, %.0f s per run\n",
              kFramesPerSecond, seconds);
  std::printf("%9s %12s %12s %16s %16s %14s\n", "instances", "frames sent", "frames taken", "send us/frame",
              "receive us/frame", "datagrams/s");
  Run runs[2];
  const int counts[2] = {1, 64};
  for (int k = 0; k < 2; ++k) {
    runs[k] = Measure(argv[1], argv[2], counts[k], seconds);
    std::printf("%9d %12llu %12llu %16.2f %16.2f %14.0f\n", counts[k], (unsigned long long)runs[k].sender.frames,
                (unsigned long long)runs[k].receiver.frames, MicrosPerFrame(runs[k].sender),
                MicrosPerFrame(runs[k].receiver), runs[k].wirePerSecond);
  }
  const double sendGrowth = MicrosPerFrame(runs[1].sender) / MicrosPerFrame(runs[0].sender);
  const double receiveGrowth = MicrosPerFrame(runs[1].receiver) / MicrosPerFrame(runs[0].receiver);
  const bool ok = sendGrowth <= kAllowedGrowth && receiveGrowth <= kAllowedGrowth;
  std::printf("cost per frame, 64 instances against one: send %.2f, receive %.2f (at most %.2f): %s\n", sendGrowth,
              receiveGrowth, kAllowedGrowth, ok ? "ok" : "TOO HIGH");
  return ok ? 0 : 1;
}
