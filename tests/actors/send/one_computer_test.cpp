// Programs on one computer: `corvala monitor` (Beamcatch) and `corvala send`
// and `corvala nodes` (Beamcast) each in a process of its own on the same
// address, plain programs sending from this namespace's own addresses and
// from loopback, and a computer whose only interface is loopback.
#include "fixture.h"
#include "support/net_change.h"
#include "support/program.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace beamtest;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> ArtDmx(uint16_t universe, uint8_t level) {
  const uint8_t head[] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 0, 0,
                          uint8_t(universe), uint8_t(universe >> 8), 0x02, 0x00};
  // Sized once: growing an 18-byte vector trips gcc 12's -O3 bounds warning.
  std::vector<uint8_t> d(sizeof head + 512, 0);
  std::copy(std::begin(head), std::end(head), d.begin());
  d[sizeof head] = level;
  return d;
}

// ArtPoll asking for replies to the broadcast address, as a console does.
std::vector<uint8_t> ArtPoll() { return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0}; }

// `corvala monitor` on one universe, channel 1, running until the test ends it.
class Monitor {
public:
  explicit Monitor(const std::string &universe, std::vector<std::string> extra = {})
      : mProgram(Args(universe, std::move(extra))) {}
  // Whether the monitor's output holds text within ms.
  bool Shows(const std::string &text, int ms = 3000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      if (mProgram.Out().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return mProgram.Out().find(text) != std::string::npos;
  }
  std::string Out() const { return mProgram.Out(); }

private:
  static std::vector<std::string> Args(const std::string &universe, std::vector<std::string> extra) {
    std::vector<std::string> args = {CORVALA_PROGRAM, "monitor", BEAMCATCH_PLUGIN, "--universe", universe,
                                     "--channels",    "1",       "--duration",     "60000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  Program mProgram;
};

ProgramRun Corvala(std::vector<std::string> args) {
  args.insert(args.begin(), CORVALA_PROGRAM);
  return RunProgram(std::move(args));
}

// A console on this computer as Qt-based ones open theirs: port 6454 of the
// IPv6 wildcard, IPv4 too, with SO_REUSEADDR alone.
class ConsoleSocket {
public:
  ConsoleSocket() {
    mFd = socket(AF_INET6, SOCK_DGRAM, 0);
    const int one = 1, zero = 0;
    setsockopt(mFd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(mFd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(6454);
    sa.sin6_addr = in6addr_any;
    mBound = bind(mFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
  }
  ~ConsoleSocket() { close(mFd); }
  ConsoleSocket(const ConsoleSocket &) = delete;
  ConsoleSocket &operator=(const ConsoleSocket &) = delete;
  bool Bound() const { return mBound; }
  void SendTo(const std::string &ipv4, const std::vector<uint8_t> &bytes) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(6454);
    to.sin6_addr.s6_addr[10] = to.sin6_addr.s6_addr[11] = 0xFF; // ::ffff:a.b.c.d
    const uint32_t ip = Ip(ipv4);
    std::memcpy(&to.sin6_addr.s6_addr[12], &ip, sizeof ip);
    sendto(mFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
  }

private:
  int mFd = -1;
  bool mBound = false;
};

// A plain program on this computer: from the interface address (a console
// on port 6454, or another port) or from loopback, to the broadcast, to the
// address or to loopback.
struct PlainSender {
  const char *name;
  std::string bindAddr; // "console": a ConsoleSocket
  uint16_t port;
  std::string to;
};

TEST(OneComputer, PlainSendersOnThisComputerReachTheMonitor) {
  const PlainSender senders[] = {
      {"console to the broadcast", "console", 6454, Ns().bcast},
      {"another port to the broadcast", Ns().addr, 7010, Ns().bcast},
      {"console to the address", "console", 6454, Ns().addr},
      {"another port to the address", Ns().addr, 7011, Ns().addr},
      {"the second address to the address", Ns().addr2, 7012, Ns().addr},
      {"loopback to loopback", "127.0.0.1", 7013, "127.0.0.1"},
      {"console to loopback", "console", 6454, "127.0.0.1"},
  };
  uint8_t level = 10;
  for (const PlainSender &s : senders) {
    SCOPED_TRACE(s.name);
    // A monitor each: a port merges two sources at most.
    Monitor monitor("35");
    ASSERT_TRUE(monitor.Shows("active = on")) << monitor.Out();
    if (std::string(s.bindAddr) == "console") {
      ConsoleSocket console;
      ASSERT_TRUE(console.Bound());
      console.SendTo(s.to, ArtDmx(35, level));
    } else {
      UdpSocket socket(false, s.bindAddr, s.port);
      socket.SendTo(s.to, ArtDmx(35, level));
    }
    EXPECT_TRUE(monitor.Shows(" data_rcv 1=" + std::to_string(level) + "\n")) << monitor.Out();
    level += 10;
  }
}

// A node binds beside a program that holds the port with either reuse
// option on the IPv6 wildcard (Qt-based consoles use SO_REUSEADDR alone).
TEST(OneComputer, MonitorStartsBesideAPortHolder) {
  for (int option : {SO_REUSEADDR, SO_REUSEPORT}) {
    SCOPED_TRACE(option == SO_REUSEADDR ? "SO_REUSEADDR" : "SO_REUSEPORT");
    const int holder = socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    const int one = 1, zero = 0;
    setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    ASSERT_EQ(setsockopt(holder, SOL_SOCKET, option, &one, sizeof one), 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(6454);
    sa.sin6_addr = in6addr_any;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0) << std::strerror(errno);
    {
      Monitor monitor("35");
      EXPECT_TRUE(monitor.Shows("active = on")) << monitor.Out();
      UdpSocket sender(false, Ns().addr, 7020);
      sender.SendTo(Ns().bcast, ArtDmx(35, 77));
      EXPECT_TRUE(monitor.Shows(" data_rcv 1=77\n")) << monitor.Out();
    }
    close(holder);
  }
}

// A program that holds the port with neither option keeps the node from it:
// the monitor says so in one line, however often it tries again.
TEST(OneComputer, APortHeldWithoutSharingIsSaidInOneLine) {
  const int holder = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(6454);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0) << std::strerror(errno);
  ProgramRun run = Corvala({"monitor", BEAMCATCH_PLUGIN, "--universe", "35", "--duration", "3500"});
  close(holder);
  EXPECT_EQ(run.mStatus, 0);
  EXPECT_NE(run.mOut.find("active = off"), std::string::npos) << run.mOut;
  EXPECT_EQ(run.mErr, "corvala: artnet error: Failed to bind to socket Address already in use (another program holds "
                      "port 6454 and shares it with no one)\n");
}

// Beamcast and Beamcatch in two processes on one address: broadcast, by
// name and by address; `corvala nodes` lists the receiver and not itself.
TEST(OneComputer, SendAndNodesReachAMonitorInAnotherProcess) {
  Monitor monitor("35", {"--name", "Catch One"});
  ASSERT_TRUE(monitor.Shows("active = on")) << monitor.Out();

  ProgramRun run = Corvala({"nodes", BEAMCAST_PLUGIN, "--wait", "1200"});
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mOut, "Catch One\t35\t" + Ns().addr + "\n");

  const struct {
    std::vector<std::string> how;
    int level;
  } sends[] = {{{}, 255}, {{"--to", "Catch One"}, 128}, {{"--to", Ns().addr}, 64}, {{"--subscribers"}, 32}};
  for (const auto &s : sends) {
    std::vector<std::string> args = {"send", BEAMCAST_PLUGIN, "--universe", "35"};
    args.insert(args.end(), s.how.begin(), s.how.end());
    args.push_back("1=" + std::to_string(s.level));
    SCOPED_TRACE(args[4]);
    run = Corvala(args);
    EXPECT_EQ(run.mStatus, 0) << run.mErr;
    EXPECT_NE(run.mOut.find("sent: 1"), std::string::npos) << run.mOut;
    EXPECT_TRUE(monitor.Shows(" data_rcv 1=" + std::to_string(s.level) + "\n")) << monitor.Out();
  }
}

// Marks the forged replies below, which the console leaves out. A sender's
// own polls get replies too, within the console's look: each program's
// universe shows once per page however often it answers.
constexpr uint8_t kForged = 0xEE;

// The replies from this computer's address to a console's poll: page ->
// the first port's universe of each reply on it, output and input.
using Pages = std::map<int, std::set<int>>;
Pages PagesOnThePoll(UdpSocket &console) {
  console.Drain(50);
  console.SendTo(Ns().bcast, ArtPoll());
  Pages pages;
  std::vector<uint8_t> d;
  uint32_t from = 0;
  while (console.Receive(d, &from, 300)) {
    if (!IsOpcode(d, 0x2100) || from != Ip(Ns().addr) || d.size() < ARTNET_REPLY_LENGTH) continue;
    if (d[REPLY_STATUS] == kForged) continue;
    pages[d[REPLY_BIND_INDEX]].insert(d[REPLY_SW_OUT] | (d[REPLY_SW_IN] << 8));
  }
  return pages;
}

// Every program on its own page.
bool Distinct(const Pages &pages, size_t programs) {
  if (pages.size() != programs) return false;
  for (const auto &[page, universes] : pages)
    if (universes.size() != 1) return false;
  return true;
}

// Two receivers in two processes and a sender on one address: each answers
// a console's poll on a page of its own, and keeps it poll after poll. The
// programs hear each other's replies to the first polls; two that gave way
// at once may meet on one page, and each page moves at most once a second.
TEST(OneComputer, ProgramsOnOneAddressAnswerOnDistinctPages) {
  Monitor first("35");
  ASSERT_TRUE(first.Shows("active = on")) << first.Out();
  Monitor second("36");
  ASSERT_TRUE(second.Shows("active = on")) << second.Out();
  Program sender({CORVALA_PROGRAM, "send", BEAMCAST_PLUGIN, "--universe", "37", "--duration", "60000", "1=1"});
  UdpSocket console(true, "", 6454);

  Pages settled;
  const auto deadline = Clock::now() + std::chrono::seconds(6);
  while (!Distinct(settled, 3) && Clock::now() < deadline) settled = PagesOnThePoll(console);
  ASSERT_TRUE(Distinct(settled, 3)) << testing::PrintToString(settled);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PagesOnThePoll(console), settled) << "poll " << i;
}

// Replies that copy a receiver's address, name and page from another program
// (a storm of them) move its page at most once a second, and never drop it.
TEST(OneComputer, ForgedRepliesMoveAPageAtMostOnceASecond) {
  Monitor monitor("35");
  ASSERT_TRUE(monitor.Shows("active = on")) << monitor.Out();
  UdpSocket console(true, "", 6454);
  UdpSocket forger(false, "", 6454);
  Pages pages = PagesOnThePoll(console);
  ASSERT_TRUE(Distinct(pages, 1)) << testing::PrintToString(pages);

  std::set<int> seen = {pages.begin()->first};
  const auto end = Clock::now() + std::chrono::milliseconds(1500);
  int polls = 0;
  while (Clock::now() < end) {
    // A copy of the page as it is now, on universe 0: it sorts first, so
    // the monitor is the one to give way.
    const int page = pages.empty() ? 1 : pages.begin()->first;
    std::vector<uint8_t> forged = PollReply(Ns().addr, "Corvala Beamcatch", 0, {0}, uint8_t(page));
    std::memcpy(forged.data() + REPLY_SHORT_NAME, "corv-recv", 10);
    forged[REPLY_STATUS] = kForged;
    for (int i = 0; i < 20; ++i) forger.SendTo(Ns().bcast, forged);
    pages = PagesOnThePoll(console);
    ++polls;
    ASSERT_TRUE(Distinct(pages, 1)) << "the monitor still answers, on one page";
    seen.insert(pages.begin()->first);
  }
  EXPECT_GE(polls, 3);
  EXPECT_LE(seen.size(), 3u) << "moved more than once a second";
  EXPECT_GE(seen.size(), 2u) << "a clash with a page that gives way first is resolved";
}

// `corvala scan` on loopback sees the universes of the programs on this
// computer, and a Beamcatch there among its nodes.
TEST(OneComputer, ScanOnLoopbackShowsTheLocalPrograms) {
  Monitor monitor("36", {"--intf", "127.0.0.1", "--name", "Local Catch"});
  ASSERT_TRUE(monitor.Shows("active = on")) << monitor.Out();
  UdpSocket program(false, "127.0.0.1", 7030);
  ProgramRun run = RunProgram({CORVALA_PROGRAM, "scan", "--intf", "127.0.0.1", "--json", "--duration", "1200"}, "",
                              [&] {
                                program.SendTo("127.255.255.255", ArtDmx(35, 1));
                                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                              });
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_NE(run.mOut.find("\"interface\": \"127.0.0.1\""), std::string::npos) << run.mOut;
  EXPECT_NE(run.mOut.find("{\"port_address\": 35,"), std::string::npos) << run.mOut;
  EXPECT_NE(run.mOut.find("\"name\": \"Local Catch\", \"address\": \"127.0.0.1\""), std::string::npos) << run.mOut;
}

// A computer whose network is down: blank interfaces take loopback, the
// sender reaches the receiver there, and both move to the network when it
// comes up.
TEST(OneComputer, LoopbackWhenThereIsNoNetwork) {
  NetworkChange change;
  change.SetAddresses({});
  Monitor monitor("35");
  ASSERT_TRUE(monitor.Shows("intf_addr = \"127.0.0.1\"")) << monitor.Out();
  ASSERT_TRUE(monitor.Shows("active = on")) << monitor.Out();
  ProgramRun run = Corvala({"send", BEAMCAST_PLUGIN, "--universe", "35", "1=99"});
  EXPECT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_NE(run.mOut.find("interface: 127.0.0.1\n"), std::string::npos) << run.mOut;
  EXPECT_TRUE(monitor.Shows(" data_rcv 1=99\n")) << monitor.Out();

  change.Restore();
  EXPECT_TRUE(monitor.Shows("intf_addr = \"" + Ns().addr + "\"", 8000)) << monitor.Out();
  run = Corvala({"send", BEAMCAST_PLUGIN, "--universe", "35", "1=98"});
  EXPECT_NE(run.mOut.find("interface: " + Ns().addr + "\n"), std::string::npos) << run.mOut;
  EXPECT_TRUE(monitor.Shows(" data_rcv 1=98\n")) << monitor.Out();
}

} // namespace
