// corvala send: one sender instance in real time, sending one frame given on
// the command line or one frame per line of standard input as it arrives.
// The arguments become one options record before anything runs; the instance
// then runs in the one service loop, on a clock that reads standard input
// while the host waits (frame_input.h).
#include "cli/arguments.h"
#include "cli/installation.h"
#include "cli/loading.h"
#include "cli/node_menu.h"
#include "cli/real_time.h"
#include "cli/report.h"
#include "cli/send/dmx_send_count.h"
#include "cli/send/frame_input.h"
#include "cli/send/frame_text.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace corvala {

namespace {

// Activation hands the actor every input; a text that is not hexadecimal
// binds the node without sending anything before the first frame.
constexpr const char *kNoFrameYet = "-";
constexpr uint32_t kLingerCapMs = 2000;
// A name is only sent to once the node has answered a poll.
constexpr uint32_t kFindNodeMs = 2000;
constexpr uint32_t kMenuCheckMs = 250;
constexpr uint32_t kLingerExtraMs = 50;
// node_name's value for every node that lists the universe.
constexpr const char *kSubscribersNodeName = "*";

struct CSendOptions {
  std::string mPlugin;
  uint16_t mUniverse = 0;
  std::optional<std::string> mIntf, mTo;
  bool mSubscribers = false; // every node that lists the universe
  bool mSync = false;
  std::optional<std::string> mUpdateText; // as given, for the update input
  float mUpdate = 60.0f;
  CRunOptions mRun;
  std::optional<std::string> mFrameHex; // none: one frame per line of standard input
};

bool LooksLikePlugin(const std::string &arg) {
  if (arg == "-" || arg.find('=') != std::string::npos) return false;
  if (arg.find('/') != std::string::npos) return true;
  for (const char *suffix : {".so", ".dll", ".dylib"}) {
    std::string s(suffix);
    if (arg.size() > s.size() && arg.compare(arg.size() - s.size(), s.size(), s) == 0) return true;
  }
  std::error_code ec;
  return std::filesystem::is_regular_file(PluginFromArgument(arg), ec);
}

bool ParseUpdate(const std::string &text, float *out) {
  char *end = nullptr;
  errno = 0;
  float f = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(f) || f < 0.0f || f > 999.0f) return false;
  *out = f;
  return true;
}

CSendOptions ParseSendArgs(CArguments &args) {
  CSendOptions out;
  out.mUniverse = args.Universe().value_or(0);
  out.mIntf = args.Intf();
  out.mTo = args.Option("--to");
  out.mUpdateText = args.Option("--update");
  out.mSync = args.Flag("--sync");
  out.mSubscribers = args.Flag("--subscribers");
  if (out.mSubscribers && out.mTo) args.Fail("--to and --subscribers exclude each other");
  out.mRun = args.Run();
  if (out.mUpdateText && !ParseUpdate(*out.mUpdateText, &out.mUpdate))
    args.Fail("--update wants 0 to 999 Hz, not '" + *out.mUpdateText + "'");
  // [PLUGIN] [FRAME | -]: one argument is the plug-in only when it looks like one.
  const std::vector<std::string> rest = args.Rest(0, 2);
  const bool pluginFirst = rest.size() == 2 || (rest.size() == 1 && LooksLikePlugin(rest[0]));
  out.mPlugin = pluginFirst ? PluginFromArgument(rest[0]) : DefaultPlugin("Beamcast");
  if (!args.Ok() || rest.size() != (pluginFirst ? 2u : 1u) || rest.back() == "-") return out;
  std::string hex, error;
  if (FrameTextFromLine(rest.back(), &hex, &error))
    out.mFrameHex = hex;
  else
    args.Fail("FRAME: " + error);
  return out;
}

// Long enough for a frame the rate limit holds back to go out.
uint32_t LingerMs(float update) {
  if (update <= 0.0f) return kLingerExtraMs;
  double period = std::ceil(1000.0 / double(update));
  return uint32_t(std::min<double>(period, kLingerCapMs)) + kLingerExtraMs;
}

// Services the instance, looking at its menu every kMenuCheckMs, until a
// node that matches answers or the time is up. The matching nodes of that
// menu, or none.
std::vector<CMenuNode> FindNodes(CHost &host, CInstance &inst, const std::function<bool(const CMenuNode &)> &matches,
                                 uint32_t rateHz, const std::atomic<bool> &stop) {
  std::vector<CMenuNode> found;
  for (uint32_t waited = 0; waited < kFindNodeMs && found.empty(); waited += kMenuCheckMs) {
    RunServiceLoop(host, rateHz, kMenuCheckMs, stop);
    if (stop.load()) break;
    for (const CMenuNode &node : ReadNodeMenu(host, inst).mNodes)
      if (matches(node)) found.push_back(node);
  }
  return found;
}

int RunSend(const CSubcommand &self, const std::vector<std::string> &argsIn) {
  CArguments args(self, argsIn);
  const CSendOptions options = ParseSendArgs(args);
  if (!args.Ok()) return args.ReportUsage();

  CInputClock clock;
  CHost host(clock);
  ReportAssertionsToStderr(host);
  CInstance *inst = LoadInstance(host, options.mPlugin);
  if (inst == nullptr) return kExitUsage;
  bool inputsOk =
      inst->SetInputFromText("universe", std::to_string(options.mUniverse)) &&
      inst->SetInputFromText("intf_addr", options.mIntf.value_or("")) &&
      inst->SetInputFromText("node_name", options.mSubscribers ? kSubscribersNodeName : options.mTo.value_or("")) &&
      inst->SetInputFromText("update", options.mUpdateText.value_or("60")) &&
      inst->SetInputFromText("raw_dmx", kNoFrameYet) && (!options.mSync || inst->SetInputFromText("sync", "1"));
  const COutput *ready = inst->OutputById("anrd");
  const COutput *intfOut = inst->OutputById("ndad");
  if (!inputsOk || ready == nullptr || intfOut == nullptr) {
    PrintError(options.mPlugin + ": not a sender plug-in (no universe, intf_addr, node_name, update, raw_dmx, ready" +
               (options.mSync ? ", sync)" : ")"));
    return kExitUsage;
  }

  const uint64_t sentBefore = DmxDatagramsSent();
  const uint64_t syncsBefore = SyncDatagramsSent();
  host.Activate(*inst);
  if (ready->mSetCount == 0) host.Service();
  const bool isReady = ready->mValue.Int() != 0;
  std::printf("ready: %s\ninterface: %s\n", isReady ? "on" : "off",
              intfOut->mValue.Text().empty() ? "(none)" : intfOut->mValue.Text().c_str());
  std::fflush(stdout);
  if (!isReady) {
    PrintError("no Art-Net port on " + options.mIntf.value_or("the default interface") + " for universe " +
               std::to_string(options.mUniverse) + " (" + PortAddressText(options.mUniverse) + ")");
    host.Shutdown();
    return kExitFailure;
  }

  CFrameFeed feed(*inst, STDIN_FILENO);
  { // SIGINT/SIGTERM end this part, not the program: the instance still shuts down.
    CStopSignals signals;
    clock.EndOn(signals.Stop());
    const std::string to = options.mTo.value_or("");
    if (!to.empty() && !IsIPv4Address(to)) {
      auto named = FindNodes(
          host, *inst, [&](const CMenuNode &node) { return node.mName == to; }, options.mRun.mRateHz, clock.Done());
      if (named.empty())
        PrintError("no node named '" + to + "' answered; its frames go nowhere");
      else
        std::printf("node: %s at %s\n", to.c_str(), named.front().mAddress.c_str());
      std::fflush(stdout);
    }
    if (options.mSubscribers) {
      auto listing = FindNodes(
          host, *inst, [&](const CMenuNode &node) { return ListsUniverse(node, options.mUniverse); },
          options.mRun.mRateHz, clock.Done());
      if (listing.empty())
        PrintError("no node lists universe " + std::to_string(options.mUniverse) + "; nothing goes out until one does");
      for (const CMenuNode &node : listing)
        std::printf("subscriber: %s at %s\n", node.mName.c_str(), node.mAddress.c_str());
      std::fflush(stdout);
    }
    std::optional<uint32_t> durationMs = options.mRun.mDurationMs;
    if (options.mFrameHex) {
      inst->SetInputFromText("raw_dmx", *options.mFrameHex);
      feed.CountOne();
      if (!durationMs) durationMs = LingerMs(options.mUpdate);
    } else {
      clock.ReadInto(feed, durationMs ? std::nullopt : std::optional<uint32_t>(LingerMs(options.mUpdate)));
    }
    RunServiceLoop(host, options.mRun.mRateHz, durationMs, clock.Done());
  }

  host.Shutdown();
  if (HasDmxSendCount() && options.mSync)
    std::printf("frames set: %llu, sent: %llu, ArtSync sent: %llu\n", static_cast<unsigned long long>(feed.FramesSet()),
                static_cast<unsigned long long>(DmxDatagramsSent() - sentBefore),
                static_cast<unsigned long long>(SyncDatagramsSent() - syncsBefore));
  else if (HasDmxSendCount())
    std::printf("frames set: %llu, sent: %llu\n", static_cast<unsigned long long>(feed.FramesSet()),
                static_cast<unsigned long long>(DmxDatagramsSent() - sentBefore));
  else
    std::printf("frames set: %llu\n", static_cast<unsigned long long>(feed.FramesSet()));
  std::fflush(stdout);
  PrintHostNotes(host);
  return kExitOk;
}

const std::vector<COptionHelp> kSendOptions = {
    PluginOptionHelp("Beamcast"),
    UniverseOptionHelp("send"),
    IntfOptionHelp("send from"),
    {"--to NAME", "unicast to the node of that long name, or to that IPv4 address (default: broadcast)"},
    {"--subscribers", "unicast to every node whose poll reply lists the universe, nothing while none does"},
    {"--sync", "send one ArtSync after the frames of each service message, for nodes that hold their outputs for it"},
    {"--update HZ", "the highest send rate, 0 for no limit (default 60)"},
    DurationOptionHelp("until the frames are sent"),
    RateOptionHelp(),
    {"FRAME", "hexadecimal (1080FF) or channel=level pairs (\"1=255 10-12=128\")"},
    {"-", "one frame per line of standard input (also when FRAME is not given)"}};

} // namespace

CORVALA_SUBCOMMAND(kSendCommand, "send",
                   "[PLUGIN] [--universe U] [--intf ADDR] [--to NAME | --subscribers] [--sync] [--update HZ] "
                   "[--duration MS] [--rate HZ] [FRAME | -]",
                   "send one DMX frame (hex such as 1080FF, or pairs such as \"1=255 10-12=128\"), or one frame per "
                   "line of standard input, through one sender instance",
                   kSendOptions, &RunSend);

} // namespace corvala
