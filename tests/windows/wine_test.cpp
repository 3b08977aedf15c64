// The Windows build under Wine, inside the private namespace: the engine's
// Winsock tests, the event log, traffic with the peer namespace (a plain
// socket and a Linux engine node), Beamcatch.dll in the stand-in host, and the
// plug-in DLLs loaded by corvala.exe.
#include "artnet/artnet.h"
#include "artnet/packets.h"
#include "support/net_change.h"
#include "support/netns.h"
#include "wine_runner.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using beamtest::Ip;
using beamtest::Ns;
using beamtest::UdpSocket;
using beamtest::Wine;
using beamtest::WineHooks;
using beamtest::WineRun;

std::string EngineTests() { return Wine::BuildFile("tests/windows/engine_win_test.exe"); }
std::string CorvalaExe() { return Wine::BuildFile("cli/corvala.exe"); }
std::string BeamcatchTests() { return Wine::BuildFile("tests/windows/beamcatch_win_test.exe"); }
std::string BeamcatchDll() { return Wine::WindowsPath(Wine::BuildFile("actors/receive/Beamcatch.dll")); }

std::string Hex(const std::vector<uint8_t> &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Describe(const WineRun &run) {
  return "status " + std::to_string(run.mStatus) + (run.mTimedOut ? " (timed out)" : "") + "\n--- stdout\n" + run.mOut +
         "--- stderr\n" + run.mErr;
}

// The same byte pattern the Windows tests send.
std::vector<uint8_t> Pattern(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 7 + 3);
  return bytes;
}

std::vector<uint8_t> FromHex(const std::string &hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(WineEngine, WinsockNetworkLayerCases) {
  // The peer's Art-Net port stays closed: this socket sends from another port.
  UdpSocket peer(true, Ns().peerAddr, 7003);
  WineHooks hooks;
  hooks.mOnLine = [&](const std::string &line) {
    if (line.compare(0, 10, "@PEERSEND ") == 0) peer.SendTo(Ns().addr, FromHex(line.substr(10)));
  };
  WineRun run = Wine::Run(EngineTests(), {"--gtest_filter=-*WithPeer*:WinEventLog.*"}, hooks);
  EXPECT_EQ(run.mStatus, 0) << Describe(run);
  const char *expected[] = {
      "WinEngineTest.AdapterListGivesAddressComputedBroadcastAndHardwareAddress",
      "WinEngineTest.UnusableAddressesAreRefused",
      "WinEngineTest.ReceiveDropsOnlyItsOwnDatagrams",
      "WinEngineTest.ZeroWaitFindsNothingWithoutAnError",
      "WinEngineTest.OversizedDatagramKeepsItsFirst1228BytesOrIsDropped",
      "WinEngineTest.UnicastToAClosedPortDoesNotStopReceiving",
      "WinsockFaults.ReportWhatThisWinsockShows",
      "WinEngineTest.StandbySendsNothing",
      "WinEngineTest.EveryNodeHoldsWinsockUntilItStops",
      "WinEngineTest.JoinRingSharesOneSocketAndOneWinsockStart",
      "WinEngineTest.DestroyingARunningNodeReleasesItsSocketAndWinsock",
      "WinEngineTest.FailedStartReportsAndReleasesWinsock",
      "WinEngineTest.ErrorTextIsTheWinsockNumberWithinItsBuffer",
      "WinEngineTest.FdSetTakesTheSocket",
  };
  for (const char *name : expected)
    EXPECT_NE(run.mOut.find(std::string("[       OK ] ") + name), std::string::npos) << name << " did not pass";
  std::vector<std::string> shown = run.Said("WINSOCK");
  EXPECT_EQ(shown.size(), 3u);
  for (const std::string &s : shown) {
    std::printf("Wine's Winsock: %s\n", s.c_str());
    testing::Test::RecordProperty("winsock", s);
  }
}

TEST(WineEngine, ErrorsBecomeErrorEventsOfCorvalaLog) {
  WineHooks hooks;
  hooks.mEnv = {"WINEDEBUG=-all,err+eventlog,fixme+advapi"};
  WineRun run = Wine::Run(EngineTests(), {"--gtest_filter=WinEventLog.*"}, hooks);
  ASSERT_EQ(run.mStatus, 0) << Describe(run);
  // Wine keeps no event log; it shows each event's source, its type (1,
  // error), category 0, event 0, no user, one string and no data, and the
  // text on stderr.
  EXPECT_NE(run.mErr.find("RegisterEventSourceW (L\"\",L\"corvala-log\")"), std::string::npos) << run.mErr;
  EXPECT_NE(run.mErr.find(",0x0001,0x0000,0x00000000,0000000000000000,0x0001,0x00000000,"), std::string::npos)
      << run.mErr;
  EXPECT_NE(run.mErr.find("DeregisterEventSource"), std::string::npos) << run.mErr;
  EXPECT_NE(run.mErr.find("err:eventlog:ReportEventW L\"artnet error: Cannot find ip 10.99.0.77\""), std::string::npos)
      << run.mErr;
  EXPECT_NE(run.mErr.find("err:eventlog:ReportEventW L\"artnet error: IP conversion from xxxxxxxx"), std::string::npos)
      << run.mErr;
}

TEST(WineEngine, BroadcastsReachAPlainSocketInThePeerNamespace) {
  UdpSocket peer(true);
  WineRun run = Wine::Run(EngineTests(), {"--gtest_filter=*WithPeerBroadcasts*"});
  ASSERT_EQ(run.mStatus, 0) << Describe(run);
  std::vector<std::string> sent = run.Said("SENT");
  ASSERT_EQ(sent.size(), 4u) << run.mOut; // ArtPoll, ArtTodRequest, ArtPollReply (port change), ArtDmx
  std::vector<std::string> received;
  std::vector<uint8_t> bytes;
  uint32_t from = 0;
  while (peer.Receive(bytes, &from, 500)) {
    EXPECT_EQ(from, Ip(Ns().addr));
    received.push_back(Hex(bytes));
  }
  EXPECT_EQ(received, sent);
  ASSERT_EQ(received.size(), 4u);
  // The ArtDmx: first sequence number, universe 5, 512 channels of the pattern.
  EXPECT_EQ(received[3].substr(0, 36), "4172742d4e6574000050000e000005000200");
  EXPECT_EQ(received[3].substr(36), Hex(Pattern(512)));
}

struct LinuxPeerNode {
  artnet_node mNode = nullptr;
  std::vector<uint8_t> mFrame;

  static int OnDmx(artnet_node n, int port, void *user) {
    auto *self = static_cast<LinuxPeerNode *>(user);
    int length = 0;
    uint8_t *data = artnet_read_dmx(n, port, &length);
    if (port != 0 || !data) return 0;
    self->mFrame.assign(data, data + length);
    // Back to the network on universe 2, to the broadcast address.
    artnet_send_dmx(n, 1, uint16_t(length), data, nullptr);
    return 0;
  }
};

// A Linux engine node in the peer namespace: output port universe 1, input
// port universe 2, named "Peer Linux Node"; null when it does not start.
void StartPeerNode(LinuxPeerNode &peerNode) {
  beamtest::InPeerNamespace(
      [](void *user) {
        auto *l = static_cast<LinuxPeerNode *>(user);
        l->mNode = artnet_new(Ns().peerAddr.c_str(), 0);
        if (!l->mNode) return;
        artnet_set_node_type(l->mNode, ARTNET_TYPE_NODE);
        artnet_set_long_name(l->mNode, "Peer Linux Node");
        artnet_set_port_type(l->mNode, 0, ARTNET_PORT_ENABLE_OUTPUT, ARTNET_DATA_DMX);
        artnet_set_port_addr(l->mNode, 0, ARTNET_DIR_OUTPUT, 1);
        artnet_set_port_type(l->mNode, 1, ARTNET_PORT_ENABLE_INPUT, ARTNET_DATA_DMX);
        artnet_set_port_addr(l->mNode, 1, ARTNET_DIR_INPUT, 2);
        artnet_set_dmx_handler(l->mNode, &LinuxPeerNode::OnDmx, l);
        if (artnet_start(l->mNode) != ARTNET_OK) {
          artnet_destroy(l->mNode);
          l->mNode = nullptr;
        }
      },
      &peerNode);
}

// Reads what waits for the peer node.
void ServicePeerNode(LinuxPeerNode &peerNode) {
  // Broadcasts arrive on one socket, what is sent to the node on the other.
  int32_t sds[ARTNET_MAX_SOCKETS];
  pollfd p[ARTNET_MAX_SOCKETS];
  const int count = artnet_get_sds(peerNode.mNode, sds);
  for (int i = 0; i < count; ++i) p[i] = {sds[i], POLLIN, 0};
  if (count > 0 && poll(p, nfds_t(count), 0) > 0) {
    EXPECT_EQ(artnet_read(peerNode.mNode, 0), ARTNET_OK);
  }
}

TEST(WineEngine, PollReplyAndDmxWithALinuxNodeInThePeerNamespace) {
  LinuxPeerNode peerNode;
  StartPeerNode(peerNode);
  ASSERT_NE(peerNode.mNode, nullptr);

  WineHooks hooks;
  hooks.mOnIdle = [&] { ServicePeerNode(peerNode); };
  WineRun run = Wine::Run(EngineTests(), {"--gtest_filter=*WithPeerPollReply*"}, hooks);
  EXPECT_EQ(run.mStatus, 0) << Describe(run);
  EXPECT_EQ(peerNode.mFrame, Pattern(512));
  artnet_stop(peerNode.mNode);
  artnet_destroy(peerNode.mNode);
}

// corvala.exe's network commands under Wine, each against a plain peer: the
// receiver's run, monitor and scan get levels from a peer socket, the sender's
// send (a frame given, or piped in) reaches a peer socket, its nodes finds a
// Linux node.
TEST(WineHost, CorvalaExeNetworkCommands) {
  UdpSocket peer(true, "", 7003);
  UdpSocket peerArtNet(true, "", 6454, true);
  LinuxPeerNode peerNode;
  const std::vector<uint8_t> dmx9 = {'A', 'r', 't', '-', 'N', 'e', 't', 0,  0x00, 0x50, 0,
                                     14,  0,   0,   9,   0,   0,   3,   10, 20,   30};
  const struct {
    std::vector<std::string> mArgs;
    bool mPeerNode;                   // a Linux node answers polls
    const char *mAfterLine;           // the peer sends dmx9 once a line holds this
    bool mStream;                     // the peer sends dmx9 every 100 ms
    std::vector<std::string> mOutput; // expected in stdout
    bool mPeerGetsFrame;              // peerArtNet receives ArtDmx universe 0x12: FF 01
    std::string mStdin;               // the program's input, then its end
  } cases[] = {
      {{"run", BeamcatchDll(), "--duration", "2500", "universe=9", "intf_addr=" + Ns().addr, "channels=1-3"},
       false,
       "active = on",
       false,
       {" chan 1 = 10\n", " chan 3 = 30\n"},
       false,
       ""},
      {{"monitor", "--universe", "9", "--intf", Ns().addr, "--channels", "1-3", "--duration", "3000"},
       false,
       "active = on",
       false,
       {"intf_addr = \"" + Ns().addr + "\"", "data_rcv 1=10 2=20 3=30"},
       false,
       ""},
      {{"scan", "--intf", Ns().addr, "--duration", "2500", "--json"},
       false,
       nullptr,
       true,
       {"\"interface\": \"" + Ns().addr + "\"", "\"address\": \"" + Ns().peerAddr + "\""},
       false,
       ""},
      {{"send", "--universe", "18", "--intf", Ns().addr, "--duration", "1000", "FF01"},
       false,
       nullptr,
       false,
       {},
       true,
       ""},
      {{"send", "--universe", "18", "--intf", Ns().addr, "-"}, false, nullptr, false, {}, true, "# piped\nFF01\n"},
      {{"nodes", "--intf", Ns().addr, "--wait", "1500"},
       true,
       nullptr,
       false,
       {"Peer Linux Node\t1\t" + Ns().peerAddr + "\n"}, // the universe it outputs
       false,
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mArgs[0]);
    if (c.mPeerNode) {
      StartPeerNode(peerNode);
      ASSERT_NE(peerNode.mNode, nullptr);
    }
    peerArtNet.Drain(0);
    int idle = 0;
    WineHooks hooks;
    hooks.mStdin = c.mStdin;
    hooks.mTimeoutMs = 60000; // "send -" ends with its input
    hooks.mOnLine = [&](const std::string &line) {
      if (c.mAfterLine && line.find(c.mAfterLine) != std::string::npos) peer.SendTo(Ns().addr, dmx9);
    };
    hooks.mOnIdle = [&] {
      if (c.mPeerNode) ServicePeerNode(peerNode);
      if (c.mStream && ++idle % 10 == 0) peer.SendTo(Ns().addr, dmx9);
    };
    WineRun run = Wine::Run(CorvalaExe(), c.mArgs, hooks);
    EXPECT_EQ(run.mStatus, 0) << Describe(run);
    for (const std::string &text : c.mOutput)
      EXPECT_NE(run.mOut.find(text), std::string::npos) << text << "\n" << Describe(run);
    if (c.mPeerGetsFrame) {
      bool got = false;
      for (const std::vector<uint8_t> &d : peerArtNet.Drain(100))
        got = got || (d.size() == 530 && d[9] == 0x50 && d[14] == 0x12 && d[18] == 0xFF && d[19] == 0x01);
      EXPECT_TRUE(got) << Describe(run);
    }
    if (peerNode.mNode) {
      artnet_stop(peerNode.mNode);
      artnet_destroy(peerNode.mNode);
      peerNode.mNode = nullptr;
    }
  }
}

// Datagrams that are no well-formed Art-Net, sent to a receiver: each
// OpCode's packet cut short at every length below its own (all-zero fields,
// which ask for no change where they are whole), an ArtDmx whose length field
// claims more than it carries, and a storm of poll replies for 256 pages.
std::vector<std::vector<uint8_t>> BadDatagrams() {
  const struct {
    uint16_t mOpcode;
    int mLength;
  } kinds[] = {{ARTNET_POLL, ARTNET_POLL_LENGTH},
               {ARTNET_REPLY, ARTNET_REPLY_LENGTH},
               {ARTNET_DMX, ARTNET_DMX_HEAD_LENGTH + 2},
               {ARTNET_SYNC, ARTNET_SYNC_LENGTH},
               {ARTNET_ADDRESS, ARTNET_ADDRESS_LENGTH},
               {ARTNET_INPUT, ARTNET_INPUT_LENGTH},
               {ARTNET_TODREQUEST, ARTNET_TODREQUEST_LENGTH},
               {ARTNET_TODDATA, ARTNET_TODDATA_LENGTH},
               {ARTNET_TODCONTROL, ARTNET_TODCONTROL_LENGTH},
               {ARTNET_RDM, ARTNET_RDM_LENGTH},
               {ARTNET_FIRMWAREMASTER, ARTNET_FIRMWARE_LENGTH},
               {ARTNET_FIRMWAREREPLY, ARTNET_FIRMWARE_REPLY_LENGTH},
               {ARTNET_IPPROG, 34},
               {ARTNET_IPREPLY, 34},
               {0x2400 /* OpCommand */, 16},
               {0x9700 /* OpTimeCode */, 19}};
  std::vector<std::vector<uint8_t>> all;
  for (const auto &k : kinds) {
    std::vector<uint8_t> whole(size_t(k.mLength), 0);
    std::memcpy(whole.data(), "Art-Net", 8);
    whole[8] = uint8_t(k.mOpcode);
    whole[9] = uint8_t(k.mOpcode >> 8);
    whole[11] = 14;
    for (int length = 0; length < k.mLength; length += length < 40 ? 1 : 13)
      all.emplace_back(whole.begin(), whole.begin() + length);
  }
  // ArtDmx on universe 9: 512 channels said, 4 carried.
  all.push_back({'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 0, 0, 9, 0, 0x02, 0x00, 1, 2, 3, 4});
  for (int page = 0; page < 256; ++page) {
    std::vector<uint8_t> reply(ARTNET_REPLY_LENGTH, 0);
    std::memcpy(reply.data(), "Art-Net", 8);
    reply[9] = 0x21;
    reply[REPLY_BIND_INDEX] = uint8_t(page);
    all.push_back(reply);
  }
  return all;
}

// What one ArtPollReply from the computer says about its page.
struct PageReply {
  uint8_t mBindIndex;
  std::vector<int> mUniverses; // Port-Addresses of its output ports
};

std::vector<PageReply> PageReplies(const std::vector<std::vector<uint8_t>> &datagrams) {
  std::vector<PageReply> pages;
  for (const std::vector<uint8_t> &d : datagrams) {
    if (d.size() != size_t(ARTNET_REPLY_LENGTH) || d[8] != 0x00 || d[9] != 0x21) continue;
    uint32_t bindIp = 0;
    std::memcpy(&bindIp, &d[REPLY_BIND_IP], 4);
    EXPECT_EQ(bindIp, Ip(Ns().addr));
    PageReply page{d[REPLY_BIND_INDEX], {}};
    for (int i = 0; i < d[REPLY_NUM_PORTS + 1] && i < 4; ++i)
      if (d[REPLY_PORT_TYPES + i] & 0x80)
        page.mUniverses.push_back(d[REPLY_SUBSWITCH] * 256 + d[REPLY_SUBSWITCH + 1] * 16 +
                                  (d[REPLY_SW_OUT + i] & 0x0F));
    pages.push_back(page);
  }
  return pages;
}

// Beamcatch.dll in the stand-in host for Windows (beamcatch_win_test.exe),
// fed from here: a plain socket in the peer namespace, a second source on this
// namespace's second address, a poll from the peer's Art-Net port, and an0's
// addresses changed on request.
TEST(WineBeamcatch, ReceiverDllInTheStandInHost) {
  UdpSocket peer(true, "", 7003);
  UdpSocket second(false, Ns().addr2, 7004);
  UdpSocket peerArtNet(true, "", 6454);
  beamtest::NetworkChange network;
  std::vector<std::vector<uint8_t>> afterPoll;
  const std::string subnet = Ns().bcast.substr(0, Ns().bcast.rfind('.') + 1);

  WineHooks hooks;
  hooks.mEnv = {"BEAMCATCH_DLL=" + BeamcatchDll()};
  hooks.mOnLine = [&](const std::string &line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "@SEND") {
      std::string source, to, hex;
      in >> source >> to >> hex;
      ASSERT_EQ(to.compare(0, subnet.size(), subnet), 0) << "only the namespace's addresses: " << line;
      (source == "second" ? second : peer).SendTo(to, FromHex(hex));
    } else if (word == "@POLL") {
      peerArtNet.Drain(0);
      peerArtNet.SendTo(Ns().addr, {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0});
    } else if (word == "@POLLED") {
      afterPoll = peerArtNet.Drain(50);
    } else if (word == "@ADDRESSES") {
      std::vector<std::string> addresses;
      for (std::string a; in >> a;) {
        ASSERT_EQ(a.compare(0, subnet.size(), subnet), 0) << "only the namespace's addresses: " << line;
        addresses.push_back(a);
      }
      network.SetAddresses(addresses);
    } else if (word == "@STORM") {
      std::string to;
      in >> to;
      ASSERT_EQ(to, Ns().addr);
      for (const std::vector<uint8_t> &d : BadDatagrams()) peer.SendTo(to, d);
    }
  };
  WineRun run = Wine::Run(BeamcatchTests(), {}, hooks);
  EXPECT_EQ(run.mStatus, 0) << Describe(run);
  const char *expected[] = {
      "BeamcatchWinTest.BroadcastUnicastAndTwoSourcesMerged", "BeamcatchWinTest.SixUniversesAnswerAPollPageByPage",
      "BeamcatchWinTest.ArtSyncHoldsAndReleasesAFrame",       "BeamcatchWinTest.LateAndVanishingAdapterAddress",
      "BeamcatchWinTest.SurvivesBadDatagramsAndAReplyStorm",
  };
  for (const char *name : expected)
    EXPECT_NE(run.mOut.find(std::string("[       OK ] ") + name), std::string::npos) << name << " did not pass";

  // Six universes: two pages, each answering the poll with a BindIndex of its own.
  std::set<uint8_t> bindIndexes;
  std::set<int> universes;
  for (const PageReply &page : PageReplies(afterPoll)) {
    bindIndexes.insert(page.mBindIndex);
    universes.insert(page.mUniverses.begin(), page.mUniverses.end());
  }
  EXPECT_EQ(bindIndexes, (std::set<uint8_t>{1, 2}));
  EXPECT_EQ(universes, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

struct LoadCase {
  std::string mFile;
  int mStatus;
  std::string mOutput; // expected in stdout (status 0) or stderr
};

TEST(WineHost, CorvalaExeLoadsPluginDllsOrSaysWhyNot) {
  std::string text = testing::TempDir() + "/wine_test_text_" + std::to_string(getpid()) + ".dll";
  std::ofstream(text) << "not a plug-in\n";
  const LoadCase cases[] = {
      {Wine::BuildFile("tests/windows/corvala_probe_plugin.dll"), 0, "HostProbe"},
      {Wine::BuildFile("tests/windows/corvala_no_entry_plugin.dll"), 2, ": no GetActorInfo entry point\n"},
      {"/nonexistent/plugin.dll", 2, ": no such file\n"},
      {text, 2, ": not a plug-in ("},
  };
  for (const LoadCase &c : cases) {
    std::string path = Wine::WindowsPath(c.mFile);
    WineRun run = Wine::Run(CorvalaExe(), {"info", path});
    EXPECT_EQ(run.mStatus, c.mStatus) << c.mFile << "\n" << Describe(run);
    const std::string &where = c.mStatus == 0 ? run.mOut : run.mErr;
    EXPECT_NE(where.find(c.mOutput), std::string::npos) << c.mFile << "\n" << Describe(run);
    if (c.mStatus != 0) {
      EXPECT_EQ(run.mErr.find("corvala: " + path), 0u) << run.mErr;
      EXPECT_EQ(run.mErr.find('\n'), run.mErr.size() - 1) << "more than one line: " << run.mErr;
    }
  }
  std::remove(text.c_str());
}

// corvala.exe answers --version and --help as on Linux and finds a plug-in
// DLL by name: in the build tree where it was built, else it names the
// installation's plug-in folder.
TEST(WineHost, CorvalaExeHelpVersionAndPluginsByName) {
  const struct {
    std::vector<std::string> mArgs;
    int mStatus;
    std::vector<std::string> mOutput; // expected in stdout (status 0) or stderr
  } cases[] = {
      {{"--version"}, 0, {"corvala (Beamworks) " BEAM_VERSION}},
      {{"run", "--help"}, 0, {"usage: corvala run PLUGIN", "  --duration MS "}},
      {{"info", "Beamcast"}, 0, {"/actors/send/Beamcast.dll", "name:   Beamcast"}},
      {{"info", "Beamcatch"}, 0, {"/actors/receive/Beamcatch.dll", "name:   Beamcatch"}},
      {{"info", "Nosuch"}, 2, {"/lib/corvala/actors/Nosuch.dll: no such file"}},
  };
  for (const auto &c : cases) {
    WineRun run = Wine::Run(CorvalaExe(), c.mArgs);
    EXPECT_EQ(run.mStatus, c.mStatus) << c.mArgs.back() << "\n" << Describe(run);
    const std::string &where = c.mStatus == 0 ? run.mOut : run.mErr;
    for (const std::string &text : c.mOutput)
      EXPECT_NE(where.find(text), std::string::npos) << text << "\n" << Describe(run);
  }
}

TEST(WineHost, BeamcastDllSendsAFrameThePeerReceivesByteForByte) {
  UdpSocket peer(true);
  WineRun run =
      Wine::Run(CorvalaExe(), {"run", Wine::WindowsPath(Wine::BuildFile("actors/send/Beamcast.dll")), "--duration",
                               "1500", "universe=18", "intf_addr=" + Ns().addr, "raw_dmx=FF01807F"});
  ASSERT_EQ(run.mStatus, 0) << Describe(run);
  EXPECT_NE(run.mOut.find("ready = on"), std::string::npos) << run.mOut;
  EXPECT_NE(run.mOut.find("intf_addr = \"" + Ns().addr + "\""), std::string::npos) << run.mOut;

  // "Art-Net", ArtDmx, version 14, sequence, physical 0, universe 0x12,
  // net 0, 512 channels: FF 01 80 7F and zeros.
  std::vector<uint8_t> expected = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 0, 0, 0x12, 0, 0x02, 0x00};
  std::vector<uint8_t> frame(512, 0);
  frame[0] = 0xFF;
  frame[1] = 0x01;
  frame[2] = 0x80;
  frame[3] = 0x7F;
  expected.insert(expected.end(), frame.begin(), frame.end());

  std::vector<std::vector<uint8_t>> dmx;
  int polls = 0;
  std::vector<uint8_t> bytes;
  uint32_t from = 0;
  while (peer.Receive(bytes, &from, 300)) {
    EXPECT_EQ(from, Ip(Ns().addr));
    if (bytes.size() >= 10 && bytes[8] == 0x00 && bytes[9] == 0x50) dmx.push_back(bytes);
    if (bytes.size() >= 10 && bytes[8] == 0x00 && bytes[9] == 0x20) ++polls;
  }
  // The frame, and after a second without change its keep-alive repeat.
  ASSERT_EQ(dmx.size(), 2u) << run.mOut;
  expected[12] = dmx[0][12]; // the sequence number is the port's own
  EXPECT_EQ(Hex(dmx[0]), Hex(expected));
  expected[12] = uint8_t(dmx[0][12] + 1);
  EXPECT_EQ(Hex(dmx[1]), Hex(expected));
  EXPECT_GE(polls, 3); // the discovery poll, every 500 ms
}

} // namespace

int main(int argc, char **argv) {
  beamtest::RequirePrivateNetns();
  if (!beamtest::Ns().veth) {
    std::fprintf(stderr, "wine_test needs the namespace pair (scripts/netns-run without --lo-only)\n");
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!Wine::Start(&why)) {
    std::fprintf(stderr, "\n*** WINE STAGE FAILED: %s\n\n", why.c_str());
    return 1;
  }
  int result = RUN_ALL_TESTS();
  Wine::Stop();
  return result;
}
