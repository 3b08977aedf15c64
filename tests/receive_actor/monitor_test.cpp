// corvala monitor as a program: its line-per-update output when standard
// output is not a terminal, and its one-line errors.
#include "fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char **environ;

namespace recvtest {
namespace {

using beamtest::Ns;

std::string Slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The program with its output in files; the test decides when it ends.
class MonitorRun {
public:
  explicit MonitorRun(std::vector<std::string> args) {
    const std::string stem = testing::TempDir() + "/corvala_monitor_" + std::to_string(getpid());
    mOutPath = stem + "_out.txt";
    mErrPath = stem + "_err.txt";
    args.insert(args.begin(), {CORVALA_PROGRAM, "monitor"});
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, mOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, mErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~MonitorRun() {
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      Wait();
    }
    std::remove(mOutPath.c_str());
    std::remove(mErrPath.c_str());
  }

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
  int Wait() {
    int status = 0;
    if (mPid <= 0 || waitpid(mPid, &status, 0) != mPid) return -1;
    mPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Interrupt() {
    kill(mPid, SIGINT);
    return Wait();
  }
  std::string Out() const { return Slurp(mOutPath); }
  std::string Err() const { return Slurp(mErrPath); }
  pid_t Pid() const { return mPid; }

private:
  pid_t mPid = -1;
  std::string mOutPath, mErrPath;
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
      {{"--universe", "256"}, "corvala: --universe wants 0 to 255, not '256'\n"},
      {{"--universe", "-1"}, "corvala: --universe wants 0 to 255, not '-1'\n"},
      {{"--universe", "0x10"}, "corvala: --universe wants 0 to 255, not '0x10'\n"},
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
