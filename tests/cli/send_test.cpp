// `corvala send` and `corvala nodes` as programs, with the peer namespace
// catching frames and answering polls the way an Art-Net node does.
#include "actors/send/fixture.h"
#include "support/program.h"

#include <utility>

namespace {

using namespace beamtest;

// Runs corvala with the given standard input, calling meanwhile() over and
// over (it waits a little each time) until the program ends.
template <typename Meanwhile>
ProgramRun Corvala(std::vector<std::string> args, const std::string &input, Meanwhile meanwhile) {
  args.insert(args.begin(), CORVALA_PROGRAM);
  return RunProgram(std::move(args), input, meanwhile);
}

class CorvalaSendTest : public testing::Test {
protected:
  ProgramRun Run(std::vector<std::string> args, const std::string &input = "") {
    mFrames.clear();
    mKinds.clear();
    auto catchOne = [&] {
      std::vector<uint8_t> d;
      if (!mBroadcasts.Receive(d, nullptr, 10)) return false;
      if (IsOpcode(d, 0x5000)) {
        mFrames.push_back({uint16_t(d[14] | d[15] << 8), std::vector<uint8_t>(d.begin() + 18, d.end())});
        mKinds += 'D';
      }
      if (IsOpcode(d, 0x5200)) mKinds += d.size() == 14 ? 'S' : '?';
      return true;
    };
    ProgramRun run = Corvala(args, input, catchOne);
    // Frames sent after the last look, just before the program ended.
    while (catchOne()) {
    }
    return run;
  }
  // A node called name in the peer namespace, answering every poll: with
  // one reply of four ports on 3..6, or page by page (BindIndex 1..pages,
  // one port each on universes 1..pages).
  ProgramRun RunWithNode(std::vector<std::string> args, const std::string &name, uint8_t pages = 0) {
    mFrames.clear();
    return Corvala(args, "", [&] {
      std::vector<uint8_t> d;
      uint32_t from = 0;
      if (!mBroadcasts.Receive(d, &from, 10) || !IsOpcode(d, 0x2000)) return;
      if (pages == 0) mBroadcasts.SendTo(Dotted(from), PollReply(Ns().peerAddr, name, 0, {3, 4, 5, 6}));
      for (uint8_t page = 1; page <= pages; ++page)
        mBroadcasts.SendTo(Dotted(from), PollReply(Ns().peerAddr, name, 0, {page}, page));
    });
  }
  static std::vector<uint8_t> Frame(std::vector<uint8_t> head) {
    head.resize(512, 0);
    return head;
  }
  // The next datagram unicast to the peer: an ArtDmx of this universe whose
  // first channel is at this level.
  void ExpectUnicastFrame(uint8_t universe, uint8_t level) {
    std::vector<uint8_t> d;
    ASSERT_TRUE(mUnicasts.Receive(d, nullptr, 100));
    EXPECT_EQ(d[14], universe);
    EXPECT_EQ(d[18], level);
  }

  UdpSocket mBroadcasts{true, "", 6454};
  UdpSocket mUnicasts{true, Ns().peerAddr, 6454};
  std::vector<DmxFrame> mFrames;
  std::string mKinds; // what the broadcast socket caught in order: D ArtDmx, S ArtSync
};

TEST_F(CorvalaSendTest, StreamsOneFramePerLine) {
  ProgramRun run =
      Run({"send", "--universe", "5", "--update", "0"}, "1=255 10-12=128\n00ff\nzz\n\n# a comment\n 0A 0B \r\n7F");
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mOut, "ready: on\ninterface: " + Ns().addr + "\nframes set: 4, sent: 4\n");
  EXPECT_EQ(run.mErr, "corvala: line 3: 'z' is not a hexadecimal digit\n");
  std::vector<uint8_t> pairs = Frame({255});
  pairs[9] = pairs[10] = pairs[11] = 128;
  ASSERT_EQ(mFrames.size(), 4u);
  EXPECT_EQ(mFrames[0].data, pairs);
  EXPECT_EQ(mFrames[1].data, Frame({0, 255}));
  EXPECT_EQ(mFrames[2].data, Frame({10, 11}));
  EXPECT_EQ(mFrames[3].data, Frame({0x7F}));
  for (const DmxFrame &f : mFrames) EXPECT_EQ(f.universe, 5);
}

TEST_F(CorvalaSendTest, OneFrameByAddressAndTheRateLimit) {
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
  EXPECT_NE(run.mOut.find("frames set: 3, sent: 1\n"), std::string::npos) << run.mOut;
  ASSERT_EQ(mFrames.size(), 1u);
  EXPECT_EQ(mFrames[0].data[0], 3);
}

// A plain capture of `corvala send --sync`: every frame's ArtDmx is followed
// by one ArtSync, the keep-alive's repeat a second later too.
TEST_F(CorvalaSendTest, SyncFollowsEachFrameWithOneArtSync) {
  ProgramRun run = Run({"send", "--universe", "5", "--update", "0", "--sync", "--duration", "1100", "1=20"});
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mOut, "ready: on\ninterface: " + Ns().addr + "\nframes set: 1, sent: 2, ArtSync sent: 2\n");
  EXPECT_EQ(mKinds, "DSDS");
  ASSERT_EQ(mFrames.size(), 2u);
  EXPECT_EQ(mFrames[1].data, Frame({20}));

  run = Run({"send", "--universe", "5", "01"});
  EXPECT_EQ(run.mOut, "ready: on\ninterface: " + Ns().addr + "\nframes set: 1, sent: 1\n");
  EXPECT_EQ(mKinds, "D") << "no ArtSync without --sync";
}

TEST_F(CorvalaSendTest, SubscribersGetTheFramesByUnicast) {
  ProgramRun run = RunWithNode({"send", "--subscribers", "--universe", "4", "--sync", "42"}, "Peer Rack");
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_NE(run.mOut.find("subscriber: Peer Rack at " + Ns().peerAddr + "\n"), std::string::npos) << run.mOut;
  EXPECT_NE(run.mOut.find("frames set: 1, sent: 1, ArtSync sent: 1\n"), std::string::npos) << run.mOut;
  ExpectUnicastFrame(4, 0x42);

  // Nobody lists universe 9: nothing goes out, and no ArtSync for it.
  run = RunWithNode({"send", "--subscribers", "--universe", "9", "--sync", "42"}, "Peer Rack");
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mErr, "corvala: no node lists universe 9; nothing goes out until one does\n");
  EXPECT_NE(run.mOut.find("frames set: 1, sent: 0, ArtSync sent: 0\n"), std::string::npos) << run.mOut;
  std::vector<uint8_t> d;
  EXPECT_FALSE(mUnicasts.Receive(d, nullptr, 50));
}

// A device of six pages is one line with all six universes; picked by a
// universe of its fourth page, and reached by name.
TEST_F(CorvalaSendTest, ASixPageDeviceIsListedWhole) {
  const std::string line = "LED Wall\t1,2,3,4,5,6\t" + Ns().peerAddr + "\n";
  ProgramRun run = RunWithNode({"nodes", "--wait", "600", "--universe", "3"}, "LED Wall", 6);
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mOut, line);
  run = RunWithNode({"nodes", "--wait", "600", "--universe", "7"}, "LED Wall", 6);
  EXPECT_EQ(run.mOut, "(No Devices Found)\n");
  run = RunWithNode({"send", "--to", "LED Wall", "--universe", "3", "42"}, "LED Wall", 6);
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_NE(run.mOut.find("node: LED Wall at " + Ns().peerAddr + "\n"), std::string::npos) << run.mOut;
  ExpectUnicastFrame(3, 0x42);
}

TEST_F(CorvalaSendTest, FindsNodesAndSendsByName) {
  ProgramRun run = RunWithNode({"nodes", "--wait", "600"}, "Peer Rack");
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mOut, "Peer Rack\t3,4,5,6\t" + Ns().peerAddr + "\n");
  // --universe keeps the nodes that list it, in either form.
  const struct {
    const char *universe;
    bool listed;
  } filters[] = {{"0:0:5", true}, {"7", false}, {"1:0:5", false}};
  for (const auto &f : filters) {
    SCOPED_TRACE(f.universe);
    run = RunWithNode({"nodes", "--wait", "200", "--universe", f.universe}, "Peer Rack");
    EXPECT_EQ(run.mStatus, 0) << run.mErr;
    EXPECT_EQ(run.mOut, f.listed ? "Peer Rack\t3,4,5,6\t" + Ns().peerAddr + "\n" : "(No Devices Found)\n");
  }

  run = RunWithNode({"send", "--to", "Peer Rack", "--universe", "9", "42"}, "Peer Rack");
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_NE(run.mOut.find("node: Peer Rack at " + Ns().peerAddr + "\n"), std::string::npos) << run.mOut;
  EXPECT_NE(run.mOut.find("frames set: 1, sent: 1\n"), std::string::npos) << run.mOut;
  ExpectUnicastFrame(9, 0x42);
}

TEST_F(CorvalaSendTest, NothingFoundNoPortAndBadArguments) {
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
      {{"send", "--universe", "32768", "01"},
       "--universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not "
       "'32768'"},
      {{"send", "--universe", "1:2", "01"},
       "--universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not "
       "'1:2'"},
      {{"send", "--intf", "10.99.0", "01"}, "--intf wants an IPv4 address, not '10.99.0'"},
      {{"send", "--update", "-1", "01"}, "--update wants 0 to 999 Hz, not '-1'"},
      {{"send", "--update", "nan", "01"}, "--update wants 0 to 999 Hz, not 'nan'"},
      {{"send", "--to"}, "--to needs a value"},
      {{"send", "--to", "Rack", "--subscribers", "01"}, "--to and --subscribers exclude each other"},
      {{"send", "--loud", "01"}, "unknown option '--loud'"},
      {{"send", "a.so", "01", "02"}, "too many arguments"},
      {{"send", "1080F"}, "FRAME: an odd number of hexadecimal digits"},
      {{"send", "513=1"}, "FRAME: '513=1': channels are 1 to 512 (a range as LOW-HIGH)"},
      {{"send", "1=256"}, "FRAME: '1=256': levels are 0 to 255"},
      {{"send", "5-3=1"}, "FRAME: '5-3=1': channels are 1 to 512 (a range as LOW-HIGH)"},
      {{"nodes", "--wait", "x"}, "--wait wants milliseconds, not 'x'"},
      {{"nodes", "--universe", "128:0:0"},
       "--universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not "
       "'128:0:0'"},
      {{"nodes", "--duration", "5"}, "nodes takes --wait, not --duration"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.args[1]);
    run = Run(b.args);
    EXPECT_EQ(run.mStatus, 2);
    EXPECT_EQ(run.mErr.substr(0, run.mErr.find('\n')), "corvala: " + b.error);
  }
  run = Run({"send", "/nonexistent/Beamcast.so", "01"});
  EXPECT_EQ(run.mStatus, 2);
  EXPECT_TRUE(mFrames.empty());
}

#ifdef BEAMCATCH_PLUGIN
// The receiver plug-in on the other machine: a stand-in host of its own whose
// Beamcatch node is built inside the peer namespace.
// A Beamcatch on Net 0 and one on Net 1: both listed by their Port-Addresses,
// both reached by name on the universe typed either way.
TEST(CorvalaSendToBeamcatch, NodesFindsItAndSendReachesItsOutputs) {
  const struct {
    const char *catcherUniverse; // the actor's input
    const char *sendUniverse;    // corvala send --universe
    const char *listed;          // its one output port as corvala nodes shows it
  } cases[] = {{"35", "35", "35"}, {"300", "1:2:12", "300"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.catcherUniverse);
    corvala::CSteadyClock clock;
    corvala::CHost peerHost(clock);
    corvala::CInstance *catcher = nullptr;
    struct Setup {
      corvala::CHost *host;
      corvala::CInstance **inst;
      const char *universe;
    } setup{&peerHost, &catcher, c.catcherUniverse};
    InPeerNamespace(
        [](void *user) {
          auto *s = static_cast<Setup *>(user);
          corvala::CLoadError error;
          corvala::CPlugin *plugin = s->host->Load(BEAMCATCH_PLUGIN, &error);
          if (plugin == nullptr) return;
          *s->inst = s->host->CreateInstance(*plugin);
          (*s->inst)->SetInputFromText("universe", s->universe);
          (*s->inst)->SetInputFromText("node_name", "Catcher");
          (*s->inst)->SetInputFromText("channels", "1-2");
          s->host->Activate(**s->inst);
          s->host->Service(); // builds the node, and so its socket, here
        },
        &setup);
    ASSERT_NE(catcher, nullptr);
    ASSERT_EQ(catcher->OutputById("anrd")->mValue.Int(), 1);
    auto serve = [&] {
      peerHost.Service();
      usleep(1000);
    };

    ProgramRun run = Corvala({"nodes", "--wait", "700"}, "", serve);
    EXPECT_EQ(run.mStatus, 0) << run.mErr;
    // Only the output port it has: not the three unused slots of its reply.
    EXPECT_EQ(run.mOut, "Catcher\t" + std::string(c.listed) + "\t" + Ns().peerAddr + "\n");

    run = Corvala({"send", "--to", "Catcher", "--universe", c.sendUniverse, "1=77 2=200"}, "", serve);
    EXPECT_EQ(run.mStatus, 0) << run.mErr;
    EXPECT_NE(run.mOut.find("node: Catcher at " + Ns().peerAddr), std::string::npos) << run.mOut;
    for (int i = 0; i < 20; ++i) serve();
    const corvala::COutput *chan1 = catcher->Output(6);
    const corvala::COutput *chan2 = catcher->Output(7);
    ASSERT_NE(chan2, nullptr);
    EXPECT_EQ(chan1->mValue.Int(), 77);
    EXPECT_EQ(chan2->mValue.Int(), 200);
    peerHost.Shutdown();
  }
}

// Waits (at most 5 s) until the program's output has a line containing text.
bool WaitForLine(Program &program, const std::string &text) {
  for (int i = 0; i < 1000; ++i) {
    for (const std::string &l : Lines(program.Out()))
      if (l.find(text) != std::string::npos) return true;
    usleep(5000);
  }
  return false;
}

// Universe 300 typed as a number at the sender and as NET:SUB:UNI at the
// monitor is one Port-Address; the same sub-net and universe on Net 0 is not.
TEST(CorvalaSendToMonitor, PlainAndNetSubUniUniversesExchangeAFrame) {
  // The monitor on the other machine (nsenter replaces itself with corvala).
  Program monitor({"/usr/bin/nsenter", "--net=/proc/" + std::to_string(Ns().peerPid) + "/ns/net", CORVALA_PROGRAM,
                   "monitor", BEAMCATCH_PLUGIN, "--universe", "1:2:12", "--intf", Ns().peerAddr, "--channels", "1-2",
                   "--duration", "20000"});
  ASSERT_TRUE(WaitForLine(monitor, "active = on")) << monitor.Out() << monitor.Err();

  const std::vector<std::string> send = {CORVALA_PROGRAM, "send", "--intf", Ns().addr, "--update", "0"};
  auto sendOn = [&](const char *universe, const char *frame) {
    std::vector<std::string> args = send;
    args.insert(args.end(), {"--universe", universe, frame});
    return RunProgram(args);
  };
  ProgramRun other = sendOn("0:2:12", "1=1 2=2");
  EXPECT_EQ(other.mStatus, 0) << other.mErr;
  ProgramRun run = sendOn("300", "1=77 2=200");
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mOut, "ready: on\ninterface: " + Ns().addr + "\nframes set: 1, sent: 1\n");
  EXPECT_TRUE(WaitForLine(monitor, "data_rcv 1=77 2=200")) << monitor.Out();
  ASSERT_EQ(monitor.Interrupt(), 0) << monitor.Err();

  int updates = 0;
  for (const std::string &l : Lines(monitor.Out())) updates += l.find(" data_rcv ") != std::string::npos;
  EXPECT_EQ(updates, 1) << "Net 0 reached the monitor:\n" << monitor.Out();
  const std::string out = monitor.Out();
  EXPECT_NE(out.find(" AN_subnet = 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" AN_universe = 12\n"), std::string::npos) << out;
  EXPECT_EQ(monitor.Err(), "");
}
#endif

} // namespace
