// corvala monitor as a program: its line-per-update output when standard
// output is not a terminal, and its errors.
#include "actors/receive/fixture.h"
#include "support/program.h"

#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <thread>
#include <utility>

namespace recvtest {
namespace {

using beamtest::Lines;
using beamtest::Ns;

// `corvala monitor` with these arguments; the test decides when it ends.
class MonitorRun : public beamtest::Program {
public:
  explicit MonitorRun(std::vector<std::string> args) : Program(Monitor(std::move(args))) {}

  // Waits (at most 5 s) until the output has a line containing text (with
  // wholeEnd: ending in it).
  bool WaitForLine(const std::string &text, bool wholeEnd = false) {
    for (int i = 0; i < 1000; ++i) {
      for (const std::string &l : Lines(Out())) {
        size_t at = l.rfind(text);
        if (at != std::string::npos && (!wholeEnd || at + text.size() == l.size())) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

private:
  static std::vector<std::string> Monitor(std::vector<std::string> args) {
    args.insert(args.begin(), {CORVALA_PROGRAM, "monitor"});
    return args;
  }
};

TEST(CorvalaMonitor, PrintsStatusOnceAndOneLinePerUpdate) {
  beamtest::UdpSocket peer(true, "", 7000);
  // No PLUGIN: the one built beside the program. The duration only bounds a
  // run that goes wrong; the test interrupts it.
  MonitorRun run({"--universe", "35", "--intf", Ns().addr, "--channels", "3,1-2,600", "--duration", "20000"});
  ASSERT_GT(run.Pid(), 0);
  ASSERT_TRUE(run.WaitForLine("active = on")) << run.Out() << run.Err();
  peer.SendTo(Ns().addr, ArtDmx(35, {10, 20, 30, 40}));
  ASSERT_TRUE(run.WaitForLine("data_rcv")) << run.Out() << run.Err();
  EXPECT_EQ(run.Interrupt(), 0);

  const std::vector<std::string> lines = Lines(run.Out());
  const std::vector<std::string> want = {"intf_addr = \"" + Ns().addr + "\"", "active = on", "AN_subnet = 2",
                                         "AN_universe = 3", "data_rcv 1=10 2=20 3=30"};
  ASSERT_EQ(lines.size(), want.size() + 1) << run.Out();
  uint32_t last = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    // Each line starts with the host time in milliseconds, never going back.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, std::regex("([0-9]+) (.*)"))) << lines[i];
    EXPECT_EQ(m[2].str(), want[i]);
    uint32_t t = uint32_t(std::stoul(m[1].str()));
    EXPECT_GE(t, last);
    last = t;
  }
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex("service messages: [0-9]+, updates: 1"))) << lines.back();
  EXPECT_EQ(run.Err(), "");
}

// A source that syncs its frames: the monitor says that the node holds them.
TEST(CorvalaMonitor, SaysWhenTheNodeIsInSyncMode) {
  beamtest::UdpSocket peer(true, "", 7000);
  MonitorRun run({"--universe", "35", "--intf", Ns().addr, "--duration", "20000"});
  ASSERT_GT(run.Pid(), 0);
  ASSERT_TRUE(run.WaitForLine("active = on")) << run.Out() << run.Err();
  peer.SendTo(Ns().addr, ArtDmx(35, {10}));
  peer.SendTo(Ns().addr, {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x52, 0, 14, 0, 0});
  EXPECT_TRUE(run.WaitForLine("sync = on", true)) << run.Out() << run.Err();
  EXPECT_EQ(run.Interrupt(), 0);
  EXPECT_EQ(run.Err(), "");
}

// Two host processes with a Beamcatch each on the two addresses of an0, and
// another program's wildcard socket on port 6454 bound before them: each
// instance gets every unicast frame sent to its address, from one source
// port; a broadcast reaches both; their poll replies leave from port 6454.
TEST(CorvalaMonitor, InstancesOnTwoAddressesEachGetTheirUnicastBesideAnotherProgram) {
  beamtest::UdpSocket other(false, "", 6454, true);
  beamtest::UdpSocket peer(true, "", 7000);
  beamtest::UdpSocket poller(true, "", 6454);
  const std::string addrs[2] = {Ns().addr, Ns().addr2};
  std::unique_ptr<MonitorRun> runs[2];
  for (int i = 0; i < 2; ++i) {
    runs[i] = std::make_unique<MonitorRun>(
        std::vector<std::string>{"--universe", "35", "--intf", addrs[i], "--channels", "1-2", "--duration", "30000"});
    ASSERT_TRUE(runs[i]->WaitForLine("active = on")) << runs[i]->Out() << runs[i]->Err();
  }

  // Channel 1 names the address, channel 2 counts; each frame must show up
  // before the next goes, so that none hides behind a later one.
  for (uint8_t frame = 1; frame <= 20; ++frame) {
    for (int i = 0; i < 2; ++i) peer.SendTo(addrs[i], ArtDmx(35, {uint8_t(i + 1), frame}));
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(runs[i]->WaitForLine("data_rcv 1=" + std::to_string(i + 1) + " 2=" + std::to_string(frame), true))
          << addrs[i] << " frame " << int(frame) << "\n"
          << runs[i]->Out();
  }
  peer.SendTo(Ns().bcast, ArtDmx(35, {9, 99}));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(runs[i]->WaitForLine("data_rcv 1=9 2=99", true)) << runs[i]->Out();

  poller.SendTo(Ns().bcast, ArtPoll());
  std::set<std::pair<uint32_t, uint16_t>> repliers;
  std::vector<uint8_t> bytes;
  uint32_t from = 0;
  uint16_t fromPort = 0;
  while (repliers.size() < 2 && poller.Receive(bytes, &from, 2000, &fromPort))
    if (bytes.size() > 9 && bytes[8] == 0x00 && bytes[9] == 0x21) repliers.insert({from, fromPort});
  EXPECT_EQ(repliers,
            (std::set<std::pair<uint32_t, uint16_t>>{{beamtest::Ip(addrs[0]), 6454}, {beamtest::Ip(addrs[1]), 6454}}));

  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(runs[i]->Interrupt(), 0);
    const std::string out = runs[i]->Out();
    // Nothing of the other address, and 20 unicast updates plus the broadcast.
    EXPECT_EQ(out.find("data_rcv 1=" + std::to_string(2 - i) + " "), std::string::npos) << out;
    EXPECT_NE(out.find(", updates: 21\n"), std::string::npos) << out;
  }
  // The other program heard the broadcast, none of the unicast.
  int unicastHeard = 0;
  while (other.Receive(bytes, &from, 50))
    if (from == beamtest::Ip(Ns().peerAddr) && bytes.size() > 18 && bytes[18] != 9) ++unicastHeard;
  EXPECT_EQ(unicastHeard, 0);
}

// Without /proc (a container, a chroot) the program cannot tell where it is:
// it says so and looks for the plug-in from the working directory.
TEST(CorvalaMonitor, WithoutProcFindsThePlugInFromTheWorkingDirectory) {
  const std::string program = CORVALA_PROGRAM;
  const std::string folder = program.substr(0, program.rfind('/'));
  const std::string inner =
      "mount -t tmpfs none /proc || exit 77; cd '" + folder + "' && exec ./corvala monitor --universe 1 --duration 50";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime reads its options and threads from /proc";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer runtime reads its options and threads from /proc";
#endif
#endif
  // A build chroot's root is no mount point, so the system refuses the
  // private mount namespace this test needs.
  beamtest::ProgramRun probe = beamtest::RunProgram({"unshare", "--mount", "--propagation", "private", "--", "true"});
  if (probe.mStatus != 0) GTEST_SKIP() << "no private mount namespace here: " << probe.mErr;
  beamtest::ProgramRun run =
      beamtest::RunProgram({"/bin/sh", "-c", "unshare --mount --propagation private -- /bin/sh -c \"" + inner + "\""});
  if (run.mStatus == 77) GTEST_SKIP() << "no mount namespace here: " << run.mErr;
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mErr, "corvala: cannot tell where this program is; looking from the working directory\n");
  EXPECT_NE(run.mOut.find("active = on"), std::string::npos) << run.mOut;
}

TEST(CorvalaMonitor, BadArgumentsGiveOneLineThenTheUsageAndStatusTwo) {
  struct Case {
    std::vector<std::string> mArgs;
    std::string mError;
  };
  const std::vector<Case> cases = {
      {{"--universe", "32768"}, "corvala: --universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '32768'\n"},
      {{"--universe", "-1"}, "corvala: --universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '-1'\n"},
      {{"--universe", "0x10"}, "corvala: --universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '0x10'\n"},
      {{"--universe", "1:16:2"},
       "corvala: --universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '1:16:2'\n"},
      {{"--intf", "10.0.0.300"}, "corvala: --intf wants an IPv4 address, not '10.0.0.300'\n"},
      {{"--intf", "an0"}, "corvala: --intf wants an IPv4 address, not 'an0'\n"},
      {{"--universe"}, "corvala: --universe needs a value\n"},
      {{"/nonexistent/Beamcatch.so"}, "corvala: /nonexistent/Beamcatch.so: no such file\n"},
      {{BEAMCATCH_PLUGIN, "--rate", "0"}, "corvala: --rate wants 1 to 100000 Hz, not '0'\n"},
  };
  // Mistakes in the arguments are followed by the usage line; a plug-in
  // that does not load is said alone.
  const std::string usage = "corvala: usage: corvala monitor [PLUGIN] [--universe U]";
  for (const Case &c : cases) {
    MonitorRun run(c.mArgs);
    EXPECT_EQ(run.Wait(), 2) << c.mError;
    const std::string err = run.Err();
    const size_t firstEnd = err.find('\n') + 1;
    EXPECT_EQ(err.substr(0, firstEnd), c.mError);
    if (c.mError.find("no such file") == std::string::npos) {
      EXPECT_EQ(err.compare(firstEnd, usage.size(), usage), 0) << err;
      EXPECT_EQ(Lines(err).size(), 2u) << err;
    } else {
      EXPECT_EQ(err, c.mError);
    }
    EXPECT_EQ(run.Out(), "");
  }
  MonitorRun notAPlugin({CORVALA_PROGRAM});
  EXPECT_EQ(notAPlugin.Wait(), 2);
  EXPECT_EQ(Lines(notAPlugin.Err()).size(), 1u) << notAPlugin.Err();
}

} // namespace
} // namespace recvtest
