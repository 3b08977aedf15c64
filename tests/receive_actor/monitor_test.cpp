// corvala monitor as a program: its line-per-update output when standard
// output is not a terminal, and its one-line errors.
#include "fixture.h"
#include "support/program.h"

#include <chrono>
#include <regex>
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

  // Waits (at most 5 s) until the output has a line containing text.
  bool WaitForLine(const std::string &text) {
    for (int i = 0; i < 1000; ++i) {
      for (const std::string &l : Lines(Out())) {
        if (l.find(text) != std::string::npos) return true;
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
  const std::vector<std::string> want = {
      "intf_addr = \"" + Ns().addr + "\"", "active = on", "AN_subnet = 2", "AN_universe = 3",
      "data_rcv 1=10 2=20 3=30"};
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

TEST(CorvalaMonitor, BadArgumentsGiveOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> mArgs;
    std::string mError;
  };
  const std::vector<Case> cases = {
      {{"--universe", "32768"}, "corvala: --universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '32768'\n"},
      {{"--universe", "-1"}, "corvala: --universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '-1'\n"},
      {{"--universe", "0x10"}, "corvala: --universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '0x10'\n"},
      {{"--universe", "1:16:2"}, "corvala: --universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '1:16:2'\n"},
      {{"--intf", "10.0.0.300"}, "corvala: --intf wants an IPv4 address such as 10.0.0.1, not '10.0.0.300'\n"},
      {{"--intf", "an0"}, "corvala: --intf wants an IPv4 address such as 10.0.0.1, not 'an0'\n"},
      {{"--universe"}, "corvala: --universe needs a value\n"},
      {{"/nonexistent/Beamcatch.so"}, "corvala: /nonexistent/Beamcatch.so: no such file\n"},
      {{BEAMCATCH_PLUGIN, "--rate", "0"}, "corvala: --rate wants 1 to 100000 Hz, not '0'\n"},
  };
  for (const Case &c : cases) {
    MonitorRun run(c.mArgs);
    EXPECT_EQ(run.Wait(), 2) << c.mError;
    EXPECT_EQ(run.Err(), c.mError);
    EXPECT_EQ(run.Out(), "");
  }
  MonitorRun notAPlugin({CORVALA_PROGRAM});
  EXPECT_EQ(notAPlugin.Wait(), 2);
  EXPECT_EQ(Lines(notAPlugin.Err()).size(), 1u) << notAPlugin.Err();
}

}  // namespace
}  // namespace recvtest
