// corvala record and play as programs in the namespace: a recording of two
// plain senders that tshark dissects, its replay to `corvala monitor`,
// crafted captures of every link layer and of damaged files played to a
// plain socket in the peer namespace, and the errors of files that cannot
// be read.
#include "capture_bytes.h"
#include "support/netns.h"
#include "support/program.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <regex>
#include <thread>

namespace {

using namespace beamtest;
using namespace capturetest;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// What a command printed on its standard output.
std::string Output(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

// One frame for each period begun by nowMs, up to untilMs.
struct Paced {
  int64_t mPeriodMs, mUntilMs;
  int mSent = 0;
  template <typename Fn> void Run(int64_t nowMs, Fn sendOne) {
    while (mSent * mPeriodMs <= std::min(nowMs, mUntilMs - 1)) sendOne(mSent++);
  }
};

Bytes Levels(size_t channels, int frame) {
  Bytes b(channels, 0);
  b[0] = uint8_t(frame);
  b[1] = uint8_t(255 - frame);
  return b;
}

class CaptureCli : public testing::Test {
protected:
  void SetUp() override {
    char dir[] = "/tmp/capture_cli_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
  }
  void TearDown() override { std::system(("rm -rf " + mDir).c_str()); }
  std::string Path(const std::string &name) const { return mDir + "/" + name; }

  // corvala play FILE --intf (the second address) --to the peer with args;
  // every datagram the peer gets meanwhile goes to mGot.
  ProgramRun PlayToPeer(const std::string &file, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {CORVALA_PROGRAM, "play", file, "--intf", Ns().addr2, "--to", Ns().peerAddr});
    mGot.clear();
    ProgramRun run = RunProgram(args, "", [&] {
      std::vector<uint8_t> d;
      if (mPeer.Receive(d, nullptr, 5)) mGot.push_back(d);
    });
    for (const auto &d : mPeer.Drain(100)) mGot.push_back(d);
    return run;
  }

  std::string mDir;
  UdpSocket mPeer{true, "", 6454};
  std::vector<Bytes> mGot;
};

TEST_F(CaptureCli, RecordsTwoSendersForTsharkAndPlaysThemBackToAMonitor) {
  UdpSocket second(false, Ns().addr2, 6454);
  const std::string file = Path("show.pcap");
  // Universe 1 at 40 Hz from the peer, universe 300 at 10 Hz from the second
  // address here, for 1.5 s from the recorder's first poll.
  Paced fast{25, 1500}, slow{100, 1500};
  std::optional<Clock::time_point> started;
  ProgramRun run = RunProgram({CORVALA_PROGRAM, "record", file, "--intf", Ns().addr, "--duration", "2200"}, "", [&] {
    std::vector<uint8_t> d;
    uint32_t from = 0;
    if (!started && mPeer.Receive(d, &from, 1) && from == Ip(Ns().addr) && d.size() > 9 && d[9] == 0x20)
      started = Clock::now();
    if (!started) return;
    const int64_t now = MsSince(*started);
    fast.Run(now, [&](int k) { mPeer.SendTo(Ns().bcast, ArtDmx(1, Levels(512, k), uint8_t(k + 1))); });
    slow.Run(now, [&](int k) { second.SendTo(Ns().bcast, ArtDmx(300, Levels(100, 2 * k), uint8_t(k + 1))); });
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  ASSERT_TRUE(started) << "the recorder never polled";
  ASSERT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mErr, "");
  EXPECT_TRUE(std::regex_search(run.mOut, std::regex("^recorded 75 ArtDmx and 0 ArtSync of 2 universes in 2\\.[0-9] s to " +
                                                     file + " \\([0-9.]+ kB\\)\n$")))
      << run.mOut;

  // tshark dissects every frame as Art-Net, with its source and destination.
  const std::string fields = Output("tshark -r " + file +
                                    " -Y artnet.output -T fields -E separator=, -e ip.src -e udp.srcport -e ip.dst "
                                    "-e artnet.output.universe -e artnet.output.sequence -e artnet.output.length "
                                    "-e frame.time_relative 2>/dev/null");
  std::map<std::string, int> rows;
  std::vector<double> recordedMs; // universe 1's frames
  for (const std::string &line : Lines(fields)) {
    const size_t time = line.rfind(','), length = line.rfind(',', time - 1), sequence = line.rfind(',', length - 1);
    ++rows[line.substr(0, sequence)];
    if (line.rfind(Ns().peerAddr + ",", 0) == 0) recordedMs.push_back(std::stod(line.substr(time + 1)) * 1000);
  }
  EXPECT_EQ(rows[Ns().peerAddr + ",6454," + Ns().bcast + ",1"], 60) << fields.substr(0, 2000);
  EXPECT_EQ(rows[Ns().addr2 + ",6454," + Ns().bcast + ",300"], 15) << fields.substr(0, 2000);
  EXPECT_EQ(rows.size(), 2u) << fields.substr(0, 2000);
  EXPECT_NE(fields.find(Ns().addr2 + ",6454," + Ns().bcast + ",300,15,100,"), std::string::npos);
  ASSERT_EQ(recordedMs.size(), 60u);

  // Played back from the second address to a monitor of universe 1: every
  // level in order, at the intervals they were sent.
  Program monitor({CORVALA_PROGRAM, "monitor", "--universe", "1", "--intf", Ns().addr, "--channels", "1-2",
                   "--duration", "20000"});
  for (int i = 0; i < 1000 && monitor.Out().find("active = on") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ProgramRun play = RunProgram({CORVALA_PROGRAM, "play", file, "--intf", Ns().addr2});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(monitor.Interrupt(), 0);
  ASSERT_EQ(play.mStatus, 0) << play.mErr;
  EXPECT_TRUE(std::regex_search(play.mOut, std::regex("^played 75 ArtDmx and 0 ArtSync of 2 universes; skipped 0 not "
                                                      "Art-Net UDP, 0 fragments, 0 other Art-Net; clamped 0 ArtDmx; "
                                                      "timing error median [0-9]+ us, p99 [0-9]+ us\n$")))
      << play.mOut;
  std::vector<int64_t> times;
  int k = 0;
  for (const std::string &line : Lines(monitor.Out())) {
    std::smatch m;
    if (!std::regex_match(line, m, std::regex("([0-9]+) data_rcv 1=([0-9]+) 2=([0-9]+)"))) continue;
    EXPECT_EQ(std::stoi(m[2]), k) << line;
    EXPECT_EQ(std::stoi(m[3]), 255 - k) << line;
    times.push_back(std::stoll(m[1]));
    ++k;
  }
  ASSERT_EQ(k, 60) << monitor.Out();
  // The monitor's clock counts milliseconds of its service loop: each
  // interval within a few of the recorded one, and on the whole within 1.5.
  double deviation = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    const double recorded = recordedMs[i] - recordedMs[i - 1], shown = double(times[i] - times[i - 1]);
    EXPECT_NEAR(shown, recorded, 8.0) << "frame " << i;
    deviation += std::abs(shown - recorded) / double(times.size() - 1);
  }
  EXPECT_LT(deviation, 1.5);
  EXPECT_NEAR(double(times.back() - times.front()), recordedMs.back() - recordedMs.front(), 3.0);
}

} // namespace
