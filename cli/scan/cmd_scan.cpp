// corvala scan: every ArtDmx on the interface and every node that answers a
// poll, side by side. One engine node that only listens: ports disabled, it
// answers nothing and sends nothing but a poll every 2.5 s. The table and its
// views are in scan_model.h and scan_view.h.
#include "artnet/artnet.h"
#include "artnet/for_nodes.h"
#include "artnet/packets.h"
#include "artnet/port_address.h"
#include "cli/arguments.h"
#include "cli/listener.h"
#include "cli/real_time.h"
#include "cli/report.h"
#include "cli/terminal_view.h"
#include "cli/views/scan_model.h"
#include "cli/views/scan_view.h"
#include "cli/views/text.h"
#include "standin/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace corvala {

namespace {

constexpr uint32_t kPollMs = 2500;      // as Art-Net asks of a controller
constexpr uint32_t kRefreshMs = 100;    // at most 10 redraws a second
constexpr uint32_t kJsonEveryMs = 1000; // without --duration
constexpr int kReadBudget = 256;        // datagrams per read: a flood cannot hold the loop
constexpr int kAllColumns = 200,
              kAllRows = 100000; // the table printed at the end

struct CScanOptions {
  std::optional<std::string> mIntf;
  std::optional<uint32_t> mDurationMs;
  bool mJson = false;
};

CScanOptions ParseScanArgs(CArguments &args) {
  CScanOptions out;
  out.mJson = args.Flag("--json");
  out.mIntf = args.Intf();
  out.mDurationMs = args.Milliseconds("--duration");
  args.Rest(0, 0);
  return out;
}

CScanNode NodeFromEntry(const artnet_node_entry_s &e) {
  CScanNode node;
  node.mName = PrintableName(e.long_name, sizeof e.long_name);
  std::memcpy(&node.mAddress, e.ip, sizeof node.mAddress);
  node.mBindIndex = e.bind_index;
  for (int i = 0; i < std::min<int>(e.num_ports, ARTNET_MAX_PORTS); ++i)
    if (e.port_types[i] & ARTNET_PORT_ENABLE_OUTPUT)
      node.mUniverses.push_back(artnet_reply_port_address(e.subswitch, e.sw_out[i]));
  return node;
}

std::vector<CScanNode> DiscoveredNodes(artnet_node node) {
  std::vector<CScanNode> nodes;
  artnet_node_list list = artnet_get_nl(node);
  for (artnet_node_entry e = artnet_nl_first(list); e != nullptr; e = artnet_nl_next(list))
    nodes.push_back(NodeFromEntry(*e));
  return nodes;
}

struct CScanner {
  CScanModel mModel;
  CSteadyClock mClock;
  uint32_t mNowMs = 0;
};

// Every datagram passes here first. ArtDmx goes into the table whatever its
// Port-Address; poll replies go on to the engine's node list; anything else
// (polls, programming, RDM, firmware) is left unanswered.
int OnReceive(artnet_node, artnet_packet_s *packet, void *user) {
  auto *scanner = static_cast<CScanner *>(user);
  artnet_dmx_packet_s dmx;
  if (artnet_read_dmx_packet(packet, &dmx) == ARTNET_OK) {
    scanner->mModel.AddFrame(scanner->mNowMs, dmx.from, dmx.port_address, dmx.data, dmx.length);
    return 1;
  }
  return artnet_packet_opcode(packet) == ARTNET_REPLY ? 0 : 1;
}

std::string InterfaceOf(artnet_node node) {
  artnet_node_config_s config{};
  artnet_get_config(node, &config);
  uint32_t address = 0;
  std::memcpy(&address, config.ip, sizeof address);
  return DottedText(address);
}

// Reads until the deadline, or until a stop is asked for.
void ReadUntil(artnet_node node, CScanner &scanner, uint32_t deadline, const std::atomic<bool> &stop) {
  int32_t sds[ARTNET_MAX_SOCKETS];
  const int count = artnet_get_sds(node, sds);
  while (!stop.load()) {
    scanner.mNowMs = scanner.mClock.NowMs();
    const int32_t left = int32_t(deadline - scanner.mNowMs);
    if (left <= 0) return;
    if (count > 0 && artnet_wait_readable(sds, count, int64_t(left) * 1000) > 0) {
      scanner.mNowMs = scanner.mClock.NowMs();
      artnet_read(node, 0);
    } else if (count <= 0) {
      scanner.mClock.SleepUntilMs(deadline);
    }
  }
}

int RunScan(const CSubcommand &self, const std::vector<std::string> &argsIn) {
  CArguments args(self, argsIn);
  const CScanOptions options = ParseScanArgs(args);
  if (!args.Ok()) return args.ReportUsage();

  CScanner scanner;
  artnet_node node = StartListener(options.mIntf, [&](artnet_node n) {
    return artnet_set_handler(n, ARTNET_ON_RECEIVE, &OnReceive, &scanner) == ARTNET_OK &&
           artnet_set_read_budget(n, kReadBudget) == ARTNET_OK; // Ctrl-C and --duration hold under a flood
  });
  if (node == nullptr) return kExitFailure;
  const std::string intf = InterfaceOf(node);

  const bool live = !options.mJson && OutputIsTerminal();
  CScanChanges changes;
  CStopSignals signals;
  if (live) EnterView();
  // The start sent the first poll.
  uint32_t nextPoll = kPollMs, nextJson = kJsonEveryMs;
  for (uint32_t now = 0;; now = scanner.mClock.NowMs()) {
    if (signals.Stop().load() || (options.mDurationMs && int32_t(now - *options.mDurationMs) >= 0)) break;
    if (int32_t(now - nextPoll) >= 0) {
      artnet_send_poll(node, nullptr, ARTNET_TTM_REPLY_ON_CHANGE);
      nextPoll = now + kPollMs;
    }
    scanner.mModel.SetNodes(DiscoveredNodes(node));
    const CScanSnapshot snap = scanner.mModel.Snapshot(now, intf);
    if (live) {
      DrawView([&](int columns, int rows) { return ScanViewLines(snap, columns, rows); });
    } else if (!options.mJson) {
      for (const std::string &line : changes.Lines(snap, now)) std::printf("%s\n", line.c_str());
    } else if (!options.mDurationMs && int32_t(now - nextJson) >= 0) {
      std::printf("%s\n", ScanJson(snap).c_str());
      nextJson = now + kJsonEveryMs;
    }
    std::fflush(stdout);
    uint32_t until = now + kRefreshMs;
    if (options.mDurationMs && int32_t(until - *options.mDurationMs) > 0) until = *options.mDurationMs;
    ReadUntil(node, scanner, until, signals.Stop());
  }
  if (live) LeaveView();

  const uint32_t end = scanner.mClock.NowMs();
  scanner.mModel.SetNodes(DiscoveredNodes(node));
  const CScanSnapshot snap = scanner.mModel.Snapshot(end, intf);
  if (options.mJson) {
    std::printf("%s\n", ScanJson(snap).c_str());
  } else {
    std::printf("\n");
    for (const std::string &line : ScanViewLines(snap, kAllColumns, kAllRows, false)) std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
  StopListener(node);
  return kExitOk;
}

const std::vector<COptionHelp> kScanOptions = {
    IntfOptionHelp("listen on"),
    DurationOptionHelp("until interrupted"),
    {"--json", "print one JSON document at the end (with --duration) or every second (without)"}};

} // namespace

CORVALA_SUBCOMMAND(kScanCommand, "scan", "[--intf ADDR] [--duration MS] [--json]",
                   "show every universe sent on the network and every node that answers a poll, with hints "
                   "where they do not match (live on a terminal, else one line per change)",
                   kScanOptions, &RunScan);

} // namespace corvala
