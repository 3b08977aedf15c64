// `corvala send` and `corvala nodes` as programs, with the peer namespace
// catching frames and answering polls the way an Art-Net node does.
#include "fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

// Declared here so posix_spawn can pass the test's own environment to the child unchanged.
extern char **environ;

namespace {

using namespace beamtest;

// The result of one run: the exit status (-1 when the child could not be spawned or did not exit
// normally) and everything it wrote to standard output and standard error.
struct ProgramRun {
  int mStatus = -1;
  std::string mOut;
  std::string mErr;
};

// Reads a whole file into a string; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs corvala with the given standard input; while it runs, answer() sees
// every datagram that reaches the peer's wildcard socket.
template <typename Answer>
ProgramRun Corvala(std::vector<std::string> args, const std::string &input, UdpSocket &peer, Answer answer) {
  // The pid keeps runs in separate test processes apart, but every run in one process reuses these
  // three names, which works only because the files are removed before the function returns.
  const std::string stem = testing::TempDir() + "/corvala_send_" + std::to_string(getpid());
  const std::string in = stem + "_in.txt", out = stem + "_out.txt", err = stem + "_err.txt";
  // The temporary stream is closed at the end of this statement, so the input is on disk before
  // the child opens it.
  std::ofstream(in) << input;
  args.insert(args.begin(), CORVALA_PROGRAM);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptors 0, 1 and 2 are opened onto the files, so the program reads the given
  // input and its output can be read back after it exits.
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ProgramRun run;
  // posix_spawn takes argv[0] as a path and does not search PATH. If spawning fails, no loop runs,
  // the status stays -1 and the output files may not exist, so both texts come back empty.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // The child is checked without blocking; between checks at most one datagram is received and
    // handed to answer, so polls keep being answered while the program runs. Datagrams that arrive
    // after it exits are not seen.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      std::vector<uint8_t> d;
      uint32_t from = 0;
      if (peer.Receive(d, &from, 10)) answer(d, from);
    }
    // A child killed by a signal reports -1, like one that never started.
    run.mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.mOut = Slurp(out);
  run.mErr = Slurp(err);
  // Removing the files lets the next run in this process start from empty files under the same
  // names.
  for (const std::string &f : {in, out, err}) std::remove(f.c_str());
  return run;
}

class CorvalaSendTest : public testing::Test {
protected:
  // Watches only the broadcast socket. An ArtDmx (opcode 0x5000) is recorded with byte 14 as its
  // universe and the bytes from 18 on as channel data; unicast frames stay queued on mUnicasts for
  // the test to read.
  ProgramRun Run(std::vector<std::string> args, const std::string &input = "") {
    mFrames.clear();
    return Corvala(args, input, mBroadcasts, [&](const std::vector<uint8_t> &d, uint32_t) {
      if (IsOpcode(d, 0x5000)) mFrames.push_back({d[14], std::vector<uint8_t>(d.begin() + 18, d.end())});
    });
  }
  // A node called name in the peer namespace, answering every poll.
  ProgramRun RunWithNode(std::vector<std::string> args, const std::string &name) {
    // Every ArtPoll (0x2000) is answered to the address it came from, with a reply naming the node
    // with universes 3, 4, 5 and 6, so both `nodes` and `send --to NAME` can find it.
    mFrames.clear();
    return Corvala(args, "", mBroadcasts, [&](const std::vector<uint8_t> &d, uint32_t from) {
      if (IsOpcode(d, 0x2000)) mBroadcasts.SendTo(Dotted(from), PollReply(Ns().peerAddr, name, 0, {3, 4, 5, 6}));
    });
  }
  // The program sends all 512 channels, so an expected frame is its first channels followed by
  // zeros.
  static std::vector<uint8_t> Frame(std::vector<uint8_t> head) {
    head.resize(512, 0);
    return head;
  }
  // Bound to the wildcard address, this socket sees broadcasts; mUnicasts, bound to the peer
  // address, catches frames sent to that address.
  UdpSocket mBroadcasts{true, "", 6454};
  UdpSocket mUnicasts{true, Ns().peerAddr, 6454};
  std::vector<DmxFrame> mFrames;
};

TEST_F(CorvalaSendTest, StreamsOneFramePerLine) {
  ProgramRun run = Run({"send", "--universe", "5", "--update", "0"},
                       "1=255 10-12=128\n00ff\nzz\n\n# a comment\n 0A 0B \r\n7F");
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mOut, "ready: on\ninterface: " + Ns().addr + "\nframes set: 4, sent: 4\n");
  EXPECT_EQ(run.mErr, "corvala: line 3: 'z' is not a hexadecimal digit\n");
  std::vector<uint8_t> pairs = Frame({255});
  // Indices 9 to 11 hold channels 10 to 12 from the range 10-12=128.
  pairs[9] = pairs[10] = pairs[11] = 128;
  ASSERT_EQ(mFrames.size(), 4u);
  EXPECT_EQ(mFrames[0].data, pairs);
  EXPECT_EQ(mFrames[1].data, Frame({0, 255}));
  EXPECT_EQ(mFrames[2].data, Frame({10, 11}));
  EXPECT_EQ(mFrames[3].data, Frame({0x7F}));
  for (const DmxFrame &f : mFrames) EXPECT_EQ(f.universe, 5);
}

TEST_F(CorvalaSendTest, OneFrameByAddressAndTheRateLimit) {
  // 1080FF gives channels 1 to 3 the levels 16, 128 and 255; the checked slice includes channel 4
  // to show the zero padding.
  ProgramRun run = Run({"send", "--to", Ns().peerAddr, "--universe", "2", "1080FF"});
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_NE(run.mOut.find("frames set: 1, sent: 1\n"), std::string::npos) << run.mOut;
  EXPECT_TRUE(mFrames.empty()) << "no broadcast";
  std::vector<uint8_t> d;
  ASSERT_TRUE(mUnicasts.Receive(d, nullptr, 100));
  EXPECT_EQ(std::vector<uint8_t>(d.begin() + 18, d.begin() + 22), (std::vector<uint8_t>{16, 128, 255, 0}));

  // Lines faster than the update rate: only the newest goes out.
  run = Run({"send", "--update", "1", BEAMCAST_PLUGIN, "-"}, "01\n02\n03\n");
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  // All three lines are counted as set, but only one frame goes out, and the test expects it to
  // carry the last line's level.
  EXPECT_NE(run.mOut.find("frames set: 3, sent: 1\n"), std::string::npos) << run.mOut;
  ASSERT_EQ(mFrames.size(), 1u);
  EXPECT_EQ(mFrames[0].data[0], 3);
}

TEST_F(CorvalaSendTest, FindsNodesAndSendsByName) {
  // Each node is listed as its name, its four universes and its address, separated by tabs.
  ProgramRun run = RunWithNode({"nodes", "--wait", "600"}, "Peer Rack");
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mOut, "Peer Rack\t3,4,5,6\t" + Ns().peerAddr + "\n");

  // The name is resolved by polling and the frame goes to the node's address only; byte 14 holds
  // universe 9 and byte 18 channel 1.
  run = RunWithNode({"send", "--to", "Peer Rack", "--universe", "9", "42"}, "Peer Rack");
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_NE(run.mOut.find("node: Peer Rack at " + Ns().peerAddr + "\n"), std::string::npos) << run.mOut;
  EXPECT_NE(run.mOut.find("frames set: 1, sent: 1\n"), std::string::npos) << run.mOut;
  std::vector<uint8_t> d;
  ASSERT_TRUE(mUnicasts.Receive(d, nullptr, 100));
  EXPECT_EQ(d[14], 9);
  EXPECT_EQ(d[18], 0x42);
}

TEST_F(CorvalaSendTest, NothingFoundNoPortAndBadArguments) {
  // Finding nothing is not a failure (status 0), an address with no Art-Net port gives status 1,
  // and bad arguments give status 2.
  ProgramRun run = Run({"nodes", "--wait", "100"});
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mOut, "(No Devices Found)\n");

  run = Run({"nodes", "--intf", "10.99.0.9", "--wait", "0"});
  EXPECT_EQ(run.mStatus, 1);
  EXPECT_EQ(run.mErr, "corvala: no Art-Net port on 10.99.0.9\n");
  run = Run({"send", "--intf", "10.99.0.9", "01"});
  EXPECT_EQ(run.mStatus, 1);
  EXPECT_EQ(run.mOut, "ready: off\ninterface: (none)\n");

  struct Bad {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{"send", "--universe", "256", "01"}, "--universe wants 0 to 255, not '256'"},
      {{"send", "--intf", "10.99.0", "01"}, "--intf wants an IPv4 address, not '10.99.0'"},
      {{"send", "--update", "-1", "01"}, "--update wants 0 to 999 Hz, not '-1'"},
      {{"send", "--update", "nan", "01"}, "--update wants 0 to 999 Hz, not 'nan'"},
      {{"send", "--to"}, "--to needs a value"},
      {{"send", "--loud", "01"}, "unknown option '--loud'"},
      {{"send", "a.so", "01", "02"}, "too many arguments"},
      {{"send", "1080F"}, "FRAME: an odd number of hexadecimal digits"},
      {{"send", "513=1"}, "FRAME: '513=1': channels are 1 to 512 (a range as LOW-HIGH)"},
      {{"send", "1=256"}, "FRAME: '1=256': levels are 0 to 255"},
      {{"send", "5-3=1"}, "FRAME: '5-3=1': channels are 1 to 512 (a range as LOW-HIGH)"},
      {{"nodes", "--wait", "x"}, "--wait wants milliseconds, not 'x'"},
      {{"nodes", "--duration", "5"}, "nodes takes --wait, not --duration"},
  };
  for (const Bad &b : bad) {
    // args[1] is the option or frame after the subcommand, which names the failing case.
    SCOPED_TRACE(b.args[1]);
    run = Run(b.args);
    EXPECT_EQ(run.mStatus, 2);
    EXPECT_EQ(run.mErr.substr(0, run.mErr.find('\n')), "corvala: " + b.error);
  }
  // A plug-in path that does not exist is a bad argument too, and nothing is broadcast.
  run = Run({"send", "/nonexistent/Beamcast.so", "01"});
  EXPECT_EQ(run.mStatus, 2);
  EXPECT_TRUE(mFrames.empty());
}

} // namespace
