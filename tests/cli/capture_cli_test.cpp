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
  // The monitor's clock counts milliseconds of its service loop, and a busy
  // machine delays a frame now and then (the replay then catches up): most
  // intervals within 3 ms of the recorded ones, the whole within 25.
  std::string shown;
  for (size_t i = 1; i < times.size(); ++i) shown += std::to_string(times[i] - times[i - 1]) + " ";
  SCOPED_TRACE("intervals on the monitor: " + shown + "\nplay: " + play.mOut);
  size_t close = 0;
  for (size_t i = 1; i < times.size(); ++i)
    if (std::abs(double(times[i] - times[i - 1]) - (recordedMs[i] - recordedMs[i - 1])) <= 3.0) ++close;
  EXPECT_GE(close, (times.size() - 1) * 8 / 10);
  EXPECT_NEAR(double(times.back() - times.front()), recordedMs.back() - recordedMs.front(), 25.0);
}

// --universe keeps the listed Port-Addresses; ArtSync is kept whatever the
// list, other Art-Net never.
TEST_F(CaptureCli, RecordKeepsTheListedUniversesAndEveryArtSync) {
  const std::string file = Path("some.pcap");
  bool sent = false;
  ProgramRun run = RunProgram({CORVALA_PROGRAM, "record", file, "--intf", Ns().addr, "--universe", "0-0,1:2:12",
                               "--duration", "800"},
                              "", [&] {
                                std::vector<uint8_t> d;
                                uint32_t from = 0;
                                if (!sent && mPeer.Receive(d, &from, 1) && from == Ip(Ns().addr) && d[9] == 0x20) {
                                  for (uint16_t u : {300, 1, 0, 301}) mPeer.SendTo(Ns().bcast, ArtDmx(u, {1, 2}));
                                  mPeer.SendTo(Ns().bcast, ArtSync());
                                  mPeer.SendTo(Ns().bcast, ArtPoll());
                                  sent = true;
                                }
                              });
  ASSERT_TRUE(sent);
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_NE(run.mOut.find("recorded 2 ArtDmx and 1 ArtSync of 2 universes"), std::string::npos) << run.mOut;
  const std::string fields =
      Output("tshark -r " + file + " -T fields -e artnet.header.opcode -e artnet.output.universe 2>/dev/null");
  EXPECT_EQ(fields, "0x5000\t300\n0x5000\t0\n0x5200\t\n") << fields;
}

// The same show in every kind of capture the field has: an ArtDmx, packets
// that are no frame, an ArtDmx whose Length says more than it holds, an
// ArtSync and an ArtDmx whose universe the map moves.
struct Show {
  std::vector<std::pair<int64_t, Bytes>> mDatagrams; // ms, UDP datagram
  std::vector<Bytes> mFrames;                        // what play sends for them
  std::vector<Packet> Packets(Bytes (*link)(const Bytes &)) const {
    IpFields tcp, fragment;
    tcp.mProtocol = 6;
    fragment.mFragment = 0x2000;
    std::vector<Packet> packets;
    for (const auto &[ms, datagram] : mDatagrams) {
      packets.push_back({1700000000000000 + ms * 1000, link(IPv4(datagram))});
      if (ms == 0) {
        packets.push_back({1700000000001000, link(IPv4(datagram, tcp))});
        packets.push_back({1700000000002000, link(IPv4(datagram, fragment))});
        packets.push_back({1700000000003000, link(IPv4(ArtPoll()))});
      }
    }
    return packets;
  }
};

Show TheShow() {
  Show show;
  const Bytes levels = {1, 2, 3, 4};
  show.mDatagrams = {{0, ArtDmx(5, levels, 1)},
                     {10, ArtDmx(5, levels, 2, 512)},
                     {20, ArtSync()},
                     {30, ArtDmx(6, levels, 3)}};
  show.mFrames = {ArtDmx(5, levels, 1), ArtDmx(5, levels, 2), ArtSync(), ArtDmx(300, levels, 3)};
  return show;
}

Bytes VlanEthernet(const Bytes &ip) { return Ethernet(ip, {0x8100}); }
Bytes PlainEthernet(const Bytes &ip) { return Ethernet(ip); }
Bytes Cooked(const Bytes &ip) { return LinuxCooked(ip); }
Bytes Cooked2(const Bytes &ip) { return LinuxCooked2(ip); }
Bytes Raw(const Bytes &ip) { return ip; }

TEST_F(CaptureCli, PlaysEveryLinkLayerInPcapAndPcapngSkippingWhatIsNoFrame) {
  const Show show = TheShow();
  const struct {
    const char *mName;
    uint32_t mLinkType;
    Bytes (*mLink)(const Bytes &);
    bool mPcapng;
  } cases[] = {
      {"ethernet with a vlan tag, pcap", kLinkEthernet, &VlanEthernet, false},
      {"ethernet, pcapng", kLinkEthernet, &PlainEthernet, true},
      {"linux cooked, pcap", kLinkLinuxSll, &Cooked, false},
      {"linux cooked v2, pcapng", kLinkLinuxSll2, &Cooked2, true},
      {"raw ipv4, pcap", kLinkRaw, &Raw, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mName);
    const std::vector<Packet> packets = show.Packets(c.mLink);
    WriteFile(Path("in"), c.mPcapng ? Pcapng(c.mLinkType, packets) : Pcap(c.mLinkType, packets));
    const ProgramRun run = PlayToPeer(Path("in"), {"--universe-map", "6=1:2:12"});
    EXPECT_EQ(run.mStatus, 0) << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_EQ(mGot, show.mFrames);
    EXPECT_NE(run.mOut.find("played 3 ArtDmx and 1 ArtSync of 2 universes; skipped 1 not Art-Net UDP, 1 fragments, "
                            "1 other Art-Net; clamped 1 ArtDmx;"),
              std::string::npos)
        << run.mOut;
  }
}

// Thousands of universes, each named once, and Port-Addresses above 255
// moved by a range: every one is sent and counted.
TEST_F(CaptureCli, PlaysThousandsOfUniverses) {
  std::vector<Packet> packets;
  for (int u = 0; u < 5000; ++u) packets.push_back({1000000 + u * 10, IPv4(ArtDmx(uint16_t(u * 6), {uint8_t(u), 1}))});
  WriteFile(Path("many"), Pcapng(kLinkRaw, packets));
  const ProgramRun run = PlayToPeer(Path("many"), {"--universe-map", "0-29999=2767"});
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_NE(run.mOut.find("played 5000 ArtDmx and 0 ArtSync of 5000 universes;"), std::string::npos) << run.mOut;
  ASSERT_FALSE(mGot.empty());
  EXPECT_EQ(mGot[0], ArtDmx(2767, {0, 1}));
}

TEST_F(CaptureCli, FilesThatCannotBePlayedSayWhyAndSendNothing) {
  const std::vector<Packet> one = {{1000000, IPv4(ArtDmx(1, {1, 2}))}};
  const Bytes good = Pcap(kLinkRaw, one);
  WriteFile(Path("text"), Bytes(100, 'x'));
  WriteFile(Path("header"), Bytes(good.begin(), good.begin() + 20));
  WriteFile(Path("wifi"), Pcap(kLinkIeee80211, one));
  const struct {
    const char *mName;
    std::string mErr;
  } cases[] = {
      {"missing", "corvala: cannot read " + Path("missing") + ": " + Path("missing") + ": No such file or directory\n"},
      {"text", "corvala: cannot read " + Path("text") + ": unknown file format\n"},
      {"header", "corvala: cannot read " + Path("header") +
                     ": truncated dump file; tried to read 24 file header bytes, only got 16\n"},
      {"wifi", "corvala: " + Path("wifi") + ": link type IEEE802_11 (105) is not one corvala reads; it reads "
                                            "Ethernet, Linux cooked, raw IPv4 and loopback captures\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mName);
    const ProgramRun run = PlayToPeer(Path(c.mName));
    EXPECT_EQ(run.mStatus, 2);
    EXPECT_EQ(run.mErr, c.mErr);
    EXPECT_EQ(run.mOut, "");
    EXPECT_TRUE(mGot.empty());
  }
}

TEST_F(CaptureCli, AFileCutInTheMiddlePlaysUpToTheDamage) {
  std::vector<Packet> packets;
  for (int k = 0; k < 3; ++k) packets.push_back({1000000 + k * 25000, IPv4(ArtDmx(1, Levels(100, k), uint8_t(k)))});
  const Bytes whole = Pcap(kLinkRaw, packets);
  WriteFile(Path("cut"), Bytes(whole.begin(), whole.end() - 50));
  const ProgramRun run = PlayToPeer(Path("cut"));
  EXPECT_EQ(run.mStatus, 1);
  EXPECT_EQ(run.mErr, "corvala: " + Path("cut") +
                          ": stopped after packet 2 (25 ms in): truncated dump file; tried to read 146 captured bytes, "
                          "only got 96\n");
  ASSERT_EQ(mGot.size(), 2u);
  EXPECT_EQ(mGot[1], ArtDmx(1, Levels(100, 1), 1));
  EXPECT_NE(run.mOut.find("played 2 ArtDmx"), std::string::npos) << run.mOut;
}

// A stretch of the capture, looped, twice as fast: 1, 2, 1, 2 ... 50 ms
// apart, until interrupted.
TEST_F(CaptureCli, PlaysAStretchInALoopAtASpeed) {
  std::vector<Packet> packets;
  for (int k = 0; k < 4; ++k) packets.push_back({1000000 + k * 100000, IPv4(ArtDmx(1, Levels(10, k), uint8_t(k)))});
  WriteFile(Path("in"), Pcap(kLinkRaw, packets));
  Program play({CORVALA_PROGRAM, "play", Path("in"), "--intf", Ns().addr2, "--to", Ns().peerAddr, "--from", "100",
                "--until", "200", "--loop", "--speed", "2"});
  std::vector<std::pair<int64_t, int>> got; // ms, first level
  const Clock::time_point start = Clock::now();
  while (got.size() < 6 && MsSince(start) < 3000) {
    std::vector<uint8_t> d;
    if (mPeer.Receive(d, nullptr, 100) && d.size() > 18) got.push_back({MsSince(start), d[18]});
  }
  EXPECT_EQ(play.Interrupt(), 0);
  ASSERT_EQ(got.size(), 6u);
  std::vector<int64_t> intervals;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].second, i % 2 ? 2 : 1);
    if (i > 0) intervals.push_back(got[i].first - got[i - 1].first);
  }
  // Seen by this test's own reads, which a busy machine delays too.
  std::sort(intervals.begin(), intervals.end());
  EXPECT_NEAR(double(intervals[intervals.size() / 2]), 50.0, 5.0);
  EXPECT_NEAR(double(got.back().first - got.front().first), 250.0, 40.0);
  EXPECT_TRUE(std::regex_search(play.Out(), std::regex("^played [0-9]+ ArtDmx and 0 ArtSync of 1 universe;")))
      << play.Out();

  // A stretch with no frame in it ends the loop at once instead of reading
  // the file over and over.
  const ProgramRun empty = PlayToPeer(Path("in"), {"--from", "5000", "--loop"});
  EXPECT_EQ(empty.mStatus, 0) << empty.mErr;
  EXPECT_NE(empty.mOut.find("played 0 ArtDmx"), std::string::npos) << empty.mOut;
}

TEST_F(CaptureCli, BadArgumentsGiveTheUsageLine) {
  const struct {
    std::vector<std::string> mArgs;
    std::string mFirstLine;
  } cases[] = {
      {{"record"}, ""},
      {{"record", "f", "--universe", "0-40000"}, "corvala: --universe wants Port-Addresses and ranges"},
      {{"record", "f", "--intf", "nowhere"}, "corvala: --intf wants an IPv4 address, not 'nowhere'"},
      {{"record", "f", "g"}, "corvala: too many arguments"},
      {{"play"}, ""},
      {{"play", "f", "--until", "soon"}, "corvala: --until wants milliseconds, not 'soon'"},
      {{"play", "f", "--speed", "0"}, "corvala: --speed wants a factor from 0.01 to 100, not '0'"},
      {{"play", "f", "--universe-map", "1"}, "corvala: --universe-map wants FROM=TO pairs"},
      {{"play", "f", "--from", "200", "--until", "100"}, "corvala: --until must come after --from"},
      {{"play", "f", "--to", "x"}, "corvala: --to wants an IPv4 address, not 'x'"},
      {{"play", "f", "--bogus"}, "corvala: unknown option '--bogus'"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.mArgs;
    args.insert(args.begin(), CORVALA_PROGRAM);
    const ProgramRun run = RunProgram(args);
    SCOPED_TRACE(run.mErr);
    EXPECT_EQ(run.mStatus, 2);
    // A missing FILE: the usage line alone.
    std::vector<std::string> lines = Lines(run.mErr);
    ASSERT_EQ(lines.size(), c.mFirstLine.empty() ? 1u : 2u);
    if (!c.mFirstLine.empty()) {
      EXPECT_EQ(lines[0].rfind(c.mFirstLine, 0), 0u);
    }
    EXPECT_EQ(lines.back().rfind("corvala: usage: corvala " + c.mArgs[0] + " FILE ", 0), 0u);
  }
}

// A file that may grow no further, as on a full disk: record stops with
// one line, and what it wrote reads to its end.
TEST_F(CaptureCli, RecordOnAFullDiskStopsAndLeavesAReadableFile) {
  const std::string file = Path("full.pcap");
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 24 + 10 * (16 + 28 + 530); // ten full frames
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Program record({CORVALA_PROGRAM, "record", file, "--intf", Ns().addr, "--duration", "5000"});
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  bool started = false;
  int sent = 0;
  const Clock::time_point start = Clock::now();
  while (record.Running() && MsSince(start) < 4000) {
    std::vector<uint8_t> d;
    uint32_t from = 0;
    if (!started && mPeer.Receive(d, &from, 1) && from == Ip(Ns().addr) && d.size() > 9 && d[9] == 0x20)
      started = true;
    if (started && sent < 100) mPeer.SendTo(Ns().bcast, ArtDmx(1, Levels(512, sent), uint8_t(sent))), ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const ProgramRun run = record.Finish();
  EXPECT_EQ(run.mStatus, 1);
  EXPECT_EQ(run.mErr, "corvala: writing " + file + " stopped: File too large\n");
  EXPECT_NE(run.mOut.find("recorded "), std::string::npos) << run.mOut;
  // tshark says nothing but the frames' sequence numbers, in order.
  const std::string read =
      Output("tshark -r " + file + " -T fields -e artnet.output.sequence 2>" + file + ".err; echo status $?");
  for (const std::string &line : Lines(Slurp(file + ".err")))
    EXPECT_NE(line.find("Running as user"), std::string::npos) << line;
  std::vector<std::string> lines = Lines(read);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "status 0") << read;
  lines.pop_back();
  EXPECT_GE(lines.size(), 1u) << read;
  EXPECT_LE(lines.size(), 10u) << read;
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], std::to_string(i)) << read;
}

// dumpcap on this namespace's end of the wire while the peer sends: its
// Ethernet capture plays the peer's frames back byte for byte.
TEST_F(CaptureCli, ADumpcapCaptureOfTheWirePlaysTheSameFrames) {
  const std::string file = Path("wire.pcapng");
  Program dumpcap({"/usr/bin/dumpcap", "-i", "an0", "-f", "udp port 6454", "-w", file});
  const Clock::time_point start = Clock::now();
  while (dumpcap.Err().find("Capturing on") == std::string::npos && MsSince(start) < 5000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(dumpcap.Err().find("Capturing on"), std::string::npos) << dumpcap.Err();
  // It says so a little before it captures.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<Bytes> sent;
  for (int k = 0; k < 12; ++k) {
    sent.push_back(ArtDmx(uint16_t(20 + k % 3), Levels(24 + 2 * k, k), uint8_t(k + 1)));
    mPeer.SendTo(Ns().bcast, sent.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  dumpcap.Interrupt();
  mPeer.Drain(50);
  const ProgramRun run = PlayToPeer(file);
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(mGot, sent);
  EXPECT_NE(run.mOut.find("played 12 ArtDmx and 0 ArtSync of 3 universes; skipped 0 not Art-Net UDP"),
            std::string::npos)
      << run.mOut;
}

} // namespace
