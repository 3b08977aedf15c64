// What a rig costs the host: N instances of a plug-in in the stand-in host,
// served once per millisecond of real time, with only the CPU of the
// plug-ins' own calls counted (the thread's CPU clock around each service
// message and each raw_dmx value; the host's sleep is left out). Beside it a
// floor that does only the unavoidable work in the same rhythm: the sendto
// of the same frames and one zero-wait read of a socket per tick. The two
// run in alternating rounds; the medians of the rounds are printed.
//
//   rig_bench BEAMCAST BEAMCATCH [SECONDS_PER_ROUND [ROUNDS [CASE_TEXT]]]
//
// CASE_TEXT runs only the cases whose name holds it (for a profiler).
//
// Cases: Beamcast with nothing to send (1 and 64 instances), Beamcast at 44
// frames a second (1 and 64 instances on universes 0..N-1), Beamcatch idle
// (1 and 64), and Beamcatch fed 44 frames a second on each of its universes
// from the peer namespace (1 and 64). What 64 idle instances cost above one
// is what every instance's tick costs. Runs inside the private namespace only.
#include "benchmarks/measure.h"
#include "benchmarks/host_rhythm.h"
#include "benchmarks/plain_loop.h"
#include "standin/host.h"
#include "support/netns.h"

#include <arpa/inet.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using beambench::Median;
using beambench::ThreadCpuNs;

constexpr double kFramesPerSecond = 44.0;

using beambench::SleepToNextMs;
using beambench::SteadyMs;

// Which of n streams at 44 Hz are due at a millisecond, their phases spread
// over the period.
class CSchedule {
public:
  CSchedule(int n, uint32_t start) : mDue(size_t(n)) {
    for (size_t i = 0; i < mDue.size(); ++i) mDue[i] = start + kPeriod * double(i) / double(mDue.size());
  }
  template <class F> void Each(uint32_t now, F inSend) {
    for (size_t i = 0; i < mDue.size(); ++i) {
      if (double(now) < mDue[i]) continue;
      mDue[i] += kPeriod;
      inSend(int(i));
    }
  }

private:
  static constexpr double kPeriod = 1000.0 / kFramesPerSecond;
  std::vector<double> mDue;
};

// A round's result: the CPU counted, in ns per tick, and the ticks and frames.
struct Round {
  double nsPerTick = 0;
  uint64_t ticks = 0, frames = 0;
};

// Runs a round of ms ticks; inTick(now) does one tick's work, counted.
template <class F> Round Ticks(double seconds, F inTick) {
  Round r;
  double cpu = 0;
  const uint32_t start = SteadyMs();
  for (uint32_t now = start; now - start < uint32_t(seconds * 1000); now = SteadyMs()) {
    const double before = ThreadCpuNs();
    r.frames += inTick(now);
    cpu += ThreadCpuNs() - before;
    r.ticks++;
    SleepToNextMs();
  }
  r.nsPerTick = r.ticks ? cpu / double(r.ticks) : 0;
  return r;
}

corvala::CPlugin *LoadOrExit(corvala::CHost &host, const char *path) {
  corvala::CLoadError error;
  corvala::CPlugin *plugin = host.Load(path, &error);
  if (plugin == nullptr) {
    std::fprintf(stderr, "rig_bench: %s: %s\n", path, error.mReason.c_str());
    std::exit(2);
  }
  return plugin;
}

struct Case {
  const char *name;
  bool send;     // Beamcast, else Beamcatch
  int instances; // on universes 0..n-1
  bool frames;   // 44 frames a second on each universe
};

// The plug-in's round: instances built and served for a moment first.
Round PluginRound(const Case &c, const char *path, double seconds) {
  corvala::CManualClock clock(SteadyMs());
  corvala::CHost host(clock);
  corvala::CPlugin *plugin = LoadOrExit(host, path);
  std::vector<corvala::CInstance *> insts;
  for (int i = 0; i < c.instances; ++i) {
    corvala::CInstance *inst = host.CreateInstance(*plugin);
    inst->SetInputFromText("universe", std::to_string(i));
    inst->SetInputFromText("intf_addr", beamtest::Ns().addr);
    if (c.send)
      inst->SetInputFromText("update", "0");
    else
      inst->SetInputFromText("channels", "1-16");
    host.Activate(*inst);
    insts.push_back(inst);
  }
  for (int i = 0; i < 20; ++i) {
    clock.Set(SteadyMs());
    host.Service();
    SleepToNextMs();
  }
  // The values the host hands over, made beforehand: what is counted is the
  // plug-in's call, not the host's storing of the text.
  std::vector<corvala::CStoredValue> looks;
  for (const char *digit : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"})
    looks.push_back(corvala::CStoredValue::Text((std::string(digit) + std::string(1023, '0')).c_str()));
  const uint16_t rawDmx = 5;
  uint64_t sent = 0;
  CSchedule schedule(c.send && c.frames ? c.instances : 0, SteadyMs());
  Round r = Ticks(seconds, [&](uint32_t now) {
    clock.Set(now);
    uint64_t n = 0;
    schedule.Each(now, [&](int i) {
      corvala::CInstance &inst = *insts[size_t(i)];
      corvala::CHost::CCallScope scope(host);
      inst.Info().mHandlePropertyChangeValue(&host.Parameters(), &inst.Info(), rawDmx, nullptr,
                                             looks[sent++ & 0x0F].Ptr(), 0); // a new look every frame
      n++;
    });
    host.Service();
    return n;
  });
  if (!c.send) {
    r.frames = 0;
    for (corvala::CInstance *inst : insts) r.frames += inst->Output(5)->mFireCount;
  }
  host.Shutdown();
  return r;
}

// The floor's round: sockets bound as the node's, one on the wildcard
// address (it hears every broadcast, as a node must; its queue fills and then
// drops, as the node's socket filter drops its own frames) and the one on the
// interface's address that sends the same frames with sendto and is drained
// by one zero-wait read per tick.
Round FloorRound(const Case &c, double seconds) {
  const in_addr_t address = inet_addr(beamtest::Ns().addr.c_str());
  int listenFd = beambench::OpenPlainSocket(6454);
  int fd = beambench::OpenPlainSocket(6454, address);
  if (fd < 0 || listenFd < 0) {
    std::perror("rig_bench: floor sockets");
    std::exit(2);
  }
  std::vector<uint8_t> dmx = beambench::ArtDmxDatagram(0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(6454);
  to.sin_addr.s_addr = inet_addr(beamtest::Ns().bcast.c_str());
  uint8_t buffer[1500];
  uint64_t taken = 0;
  CSchedule schedule(c.send && c.frames ? c.instances : 0, SteadyMs());
  Round r = Ticks(seconds, [&](uint32_t now) {
    uint64_t n = 0;
    schedule.Each(now, [&](int i) {
      dmx[14] = uint8_t(i), dmx[15] = uint8_t(i >> 8);
      sendto(fd, dmx.data(), dmx.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
      n++;
    });
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) taken++;
    return n;
  });
  if (!c.send) r.frames = taken;
  close(fd);
  close(listenFd);
  return r;
}

// 44 frames a second on each of n universes, from the peer namespace to the
// node's address, while it runs.
struct Feeder {
  int universes;
  std::atomic<bool> stop{false};
};

void Feed(void *user) {
  auto *f = static_cast<Feeder *>(user);
  beamtest::UdpSocket socket(true, beamtest::Ns().peerAddr, 6454);
  std::vector<uint8_t> dmx = beambench::ArtDmxDatagram(0);
  CSchedule schedule(f->universes, SteadyMs());
  uint64_t sent = 0;
  while (!f->stop) {
    schedule.Each(SteadyMs(), [&](int i) {
      dmx[12] = uint8_t(sent++); // sequence
      dmx[14] = uint8_t(i), dmx[15] = uint8_t(i >> 8);
      dmx[18] = uint8_t(sent); // a new look every frame
      socket.SendTo(beamtest::Ns().addr, dmx);
    });
    SleepToNextMs();
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: rig_bench BEAMCAST BEAMCATCH [SECONDS_PER_ROUND [ROUNDS [CASE_TEXT]]]\n");
    return 2;
  }
  beamtest::RequirePrivateNetns(); // before any socket
  const double seconds = argc > 3 ? std::atof(argv[3]) : 2.0;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  const Case cases[] = {
      {"Beamcast idle", true, 1, false},         {"Beamcast 64 idle", true, 64, false},
      {"Beamcast 1 x 44 Hz", true, 1, true},     {"Beamcast 64 x 44 Hz", true, 64, true},
      {"Beamcatch idle", false, 1, false},       {"Beamcatch 64 idle", false, 64, false},
      {"Beamcatch 1 fed 44 Hz", false, 1, true}, {"Beamcatch 64 fed 64 x 44 Hz", false, 64, true},
  };
  std::printf("rig_bench: a service message every ms of real time, %.1f s rounds, %d rounds a case,\n"
              "plug-in and floor in turn; CPU per tick inside the calls (median of rounds)\n",
              seconds, rounds);
  const char *only = argc > 5 ? argv[5] : "";
  // The host's own tick, no instance served, with the thread CPU clock's
  // own cost, which every counted tick pays alike.
  corvala::CManualClock emptyClock(SteadyMs());
  corvala::CHost emptyHost(emptyClock);
  const Round empty = Ticks(seconds, [&](uint32_t now) {
    emptyClock.Set(now);
    emptyHost.Service();
    return uint64_t(0);
  });
  std::printf("the host's own tick (no instance, the clock reads included): %.2f us\n", empty.nsPerTick / 1000);
  std::printf("%-28s %12s %12s %14s %12s %12s\n", "case", "plug-in us", "floor us", "floor/plug-in", "frames/s",
              "floor fr/s");
  for (const Case &c : cases) {
    if (std::string(c.name).find(only) == std::string::npos) continue;
    std::vector<double> plugin, floor, ratio, frames, floorFrames;
    for (int k = 0; k < rounds; ++k) {
      Feeder feeder{c.send || !c.frames ? 0 : c.instances};
      std::thread feed;
      if (feeder.universes > 0) feed = std::thread([&] { beamtest::InPeerNamespace(&Feed, &feeder); });
      Round p, f;
      if (k % 2 == 0) {
        p = PluginRound(c, c.send ? argv[1] : argv[2], seconds);
        f = FloorRound(c, seconds);
      } else {
        f = FloorRound(c, seconds);
        p = PluginRound(c, c.send ? argv[1] : argv[2], seconds);
      }
      feeder.stop = true;
      if (feed.joinable()) feed.join();
      plugin.push_back(p.nsPerTick / 1000);
      floor.push_back(f.nsPerTick / 1000);
      ratio.push_back(f.nsPerTick / p.nsPerTick);
      frames.push_back(double(p.frames) / seconds);
      floorFrames.push_back(double(f.frames) / seconds);
    }
    const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
    std::printf("%-28s %12.2f %12.2f %8.2f (%.2f-%.2f) %9.0f %12.0f\n", c.name, Median(plugin), Median(floor),
                Median(ratio), *lo, *hi, Median(frames), Median(floorFrames));
  }
  return 0;
}
