// corvala send: one sender instance in real time, sending one frame given on
// the command line or one frame per line of standard input as it arrives.
#include "standin/dmx_send_count.h"
#include "standin/frame_text.h"
#include "standin/installation.h"
#include "standin/node_menu.h"
#include "standin/subcommand.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace corvala {

namespace {

constexpr const char *kSendUsage =
    "usage: corvala send [PLUGIN] [--universe U] [--intf ADDR] [--to NAME | --subscribers] [--sync] [--update HZ] "
    "[--duration MS] [--rate HZ] [FRAME | -]";
// node_name's value for every node that lists the universe.
constexpr const char *kSubscribersNodeName = "*";
// Activation hands the actor every input; a text that is not hexadecimal
// binds the node without sending anything before the first frame.
constexpr const char *kNoFrameYet = "-";
// Upper bound on the rate-limit period used for lingering, so a very low --update does not keep
// the program running for long.
constexpr uint32_t kLingerCapMs = 2000;
// A name is only sent to once the node has answered a poll.
constexpr uint32_t kFindNodeMs = 2000;
// How often FindNodes reads the node menu while servicing the instance every tick.
constexpr uint32_t kMenuCheckMs = 250;
constexpr uint32_t kLingerExtraMs = 50;

// "-" and anything with '=' (channel=level pairs) are frames; a slash or a library suffix marks a
// plug-in; otherwise a hexadecimal text such as 1080FF is a plug-in only if it names an existing
// regular file.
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

// The whole text must parse as a finite float from 0 to 999: "", "60x" and "1e9" are all refused.
bool ParseUpdate(const std::string &text, float *out) {
  char *end = nullptr;
  errno = 0;
  float f = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(f) || f < 0.0f || f > 999.0f) return false;
  *out = f;
  return true;
}

// Long enough for a frame the rate limit holds back to go out.
uint32_t LingerMs(float update) {
  // For example update 60 gives ceil(16.67) = 17 plus 50 = 67 ms; update 0.25 gives 4000 capped to
  // 2000, so 2050 ms; 0 (no limit) gives just 50 ms.
  if (update <= 0.0f) return kLingerExtraMs;
  double period = std::ceil(1000.0 / double(update));
  return uint32_t(std::min<double>(period, kLingerCapMs)) + kLingerExtraMs;
}

// Turns standard-input text into raw_dmx inputs, keeping an unfinished line between reads, a line
// number for error messages and a count of frames set.
class CFrameFeed {
public:
  CFrameFeed(CInstance &inst) : mInst(inst) {}
  void Line(std::string line) {
    ++mLineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Blank lines and lines whose first non-blank character is '#' are skipped but still advance
    // the line number.
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') return;
    std::string hex;
    std::string error;
    // A bad line is reported with its number and skipped; the last good frame stays on the input.
    if (!FrameTextFromLine(line, &hex, &error)) {
      PrintError("line " + std::to_string(mLineNumber) + ": " + error);
      return;
    }
    mInst.SetInputFromText("raw_dmx", hex);
    ++mFramesSet;
  }
  // Takes what standard input has; false at its end.
  bool Read() {
    char chunk[65536];
    ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    // An interrupted or would-block read keeps reading; any other error ends input like end of
    // file, but without using the unfinished line.
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) {
      // At end of file a last line without a newline is still taken as a frame.
      if (!mPartial.empty()) Line(std::move(mPartial));
      mPartial.clear();
      return false;
    }
    mPartial.append(chunk, size_t(n));
    size_t start = 0;
    // Every complete line is handed to Line; whatever follows the last newline stays in mPartial
    // for the next read.
    for (size_t nl; (nl = mPartial.find('\n', start)) != std::string::npos; start = nl + 1)
      Line(mPartial.substr(start, nl - start));
    mPartial.erase(0, start);
    return true;
  }
  uint64_t FramesSet() const { return mFramesSet; }
  // Counts the frame given on the command line, which is set without going through Line.
  void CountOne() { ++mFramesSet; }

private:
  CInstance &mInst;
  std::string mPartial;
  uint64_t mLineNumber = 0;
  uint64_t mFramesSet = 0;
};

// Compares each comma-separated field exactly with the decimal universe: "1,12" lists universe 12
// and 1, while "112" lists neither; the last field runs to npos.
bool ListsUniverse(const CMenuNode &node, uint16_t universe) {
  size_t start = 0;
  for (;;) {
    size_t comma = node.mUniverses.find(',', start);
    if (node.mUniverses.substr(start, comma - start) == std::to_string(universe)) return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

// Services the instance and looks at its menu until a node that matches
// answers or the time is up. The matching nodes of that menu, or none.
std::vector<CMenuNode> FindNodes(CHost &host, CInstance &inst, const std::function<bool(const CMenuNode &)> &matches,
                                 uint32_t tickMs, const std::atomic<bool> &stop) {
  // Services every tick, reads the menu every 250 ms and returns the matches of the first menu
  // that has any; after 2000 ms or a stop signal it returns an empty list.
  CClock &clock = host.Clock();
  const uint32_t start = clock.NowMs();
  uint32_t nextCheck = start + kMenuCheckMs;
  std::vector<CMenuNode> found;
  // The signed differences keep these comparisons right when the 32-bit millisecond clock wraps.
  while (!stop.load() && int32_t(clock.NowMs() - (start + kFindNodeMs)) < 0) {
    host.Service();
    if (int32_t(clock.NowMs() - nextCheck) >= 0) {
      nextCheck += kMenuCheckMs;
      for (const CMenuNode &node : ReadNodeMenu(host, inst).mNodes)
        if (matches(node)) found.push_back(node);
      if (!found.empty()) return found;
    }
    clock.SleepUntilMs(clock.NowMs() + tickMs);
  }
  return found;
}

// Validates every option and the frame before loading, sets all inputs, activates, optionally
// finds the target nodes, then services the instance at the tick rate while feeding frames until
// the deadline, end of input or a signal.
int RunSend(const std::vector<std::string> &argsIn) {
  std::vector<std::string> args = argsIn;
  std::string error;
  auto universeText = TakeOption(args, "--universe", &error);
  auto intf = TakeOption(args, "--intf", &error);
  auto to = TakeOption(args, "--to", &error);
  auto updateText = TakeOption(args, "--update", &error);
  const bool sync = TakeFlag(args, "--sync");
  const bool subscribers = TakeFlag(args, "--subscribers");
  if (error.empty() && subscribers && to) error = "--to and --subscribers exclude each other";
  CRunOptions options;
  if (error.empty()) ParseRunOptions(args, &options, &error);
  uint16_t universe = 0;
  // Only used for validation and LingerMs; the update input itself gets the option's text, or "60"
  // to match this default.
  float update = 60.0f;
  if (error.empty() && universeText) ParseUniverse(*universeText, &universe, &error);
  if (error.empty() && intf && !IsIPv4Address(*intf)) error = "--intf wants an IPv4 address, not '" + *intf + "'";
  if (error.empty() && updateText && !ParseUpdate(*updateText, &update))
    error = "--update wants 0 to 999 Hz, not '" + *updateText + "'";
  std::string plugin = DefaultPlugin("Beamcast");
  std::optional<std::string> frame;
  if (error.empty()) {
    // Two positional arguments are PLUGIN FRAME; a single one is sorted by LooksLikePlugin.
    if (args.size() > 2) {
      error = "too many arguments";
    } else if (args.size() == 2) {
      plugin = PluginFromArgument(args[0]);
      frame = args[1];
    } else if (args.size() == 1) {
      if (LooksLikePlugin(args[0]))
        plugin = PluginFromArgument(args[0]);
      else
        frame = args[0];
    }
  }
  // Checked after the positional sort, so a leftover "--x" is reported as an unknown option rather
  // than used; a lone "-" is too short to match.
  for (const std::string &a : args)
    if (error.empty() && a.size() > 2 && a.compare(0, 2, "--") == 0) error = "unknown option '" + a + "'";
  const bool fromStdin = !frame || *frame == "-";
  std::string hex;
  // The command-line frame is parsed before anything is loaded, so bad frame text exits with the
  // usage message.
  if (error.empty() && !fromStdin && !FrameTextFromLine(*frame, &hex, &error)) error = "FRAME: " + error;
  if (!error.empty()) return ReportUsage(error, kSendUsage);

  CRealTimeHost host;
  CInstance *inst = LoadInstance(host, plugin);
  if (inst == nullptr) return kExitUsage;
  // Every input is set before activation; the chain stops at the first input the plug-in does not
  // take, and sync is only set with --sync.
  bool inputsOk = inst->SetInputFromText("universe", std::to_string(universe)) &&
                  inst->SetInputFromText("intf_addr", intf.value_or("")) &&
                  inst->SetInputFromText("node_name", subscribers ? kSubscribersNodeName : to.value_or("")) &&
                  inst->SetInputFromText("update", updateText.value_or("60")) &&
                  inst->SetInputFromText("raw_dmx", kNoFrameYet) && (!sync || inst->SetInputFromText("sync", "1"));
  const COutput *ready = inst->OutputById("anrd");
  const COutput *intfOut = inst->OutputById("ndad");
  if (!inputsOk || ready == nullptr || intfOut == nullptr) {
    PrintError(plugin + ": not a sender plug-in (no universe, intf_addr, node_name, update, raw_dmx, ready" +
               (sync ? ", sync)" : ")"));
    return kExitUsage;
  }

  // Counters are read before activation so the totals printed at the end count only this run's
  // datagrams.
  const uint64_t sentBefore = DmxDatagramsSent();
  const uint64_t syncsBefore = SyncDatagramsSent();
  host.Activate(*inst);
  // If activation did not set the ready output, one service round gives the instance a chance to.
  if (ready->mSetCount == 0) host.Service();
  const bool isReady = ready->mValue.Int() != 0;
  std::printf("ready: %s\ninterface: %s\n", isReady ? "on" : "off",
              intfOut->mValue.Text().empty() ? "(none)" : intfOut->mValue.Text().c_str());
  std::fflush(stdout);
  if (!isReady) {
    PrintError("no Art-Net port on " + (intf ? *intf : std::string("the default interface")) + " for universe " +
               std::to_string(universe) + " (" + PortAddressText(universe) + ")");
    host.Shutdown();
    return kExitFailure;
  }

  CClock &clock = host.Clock();
  CFrameFeed feed(*inst);
  { // SIGINT/SIGTERM end this part, not the program: the instance still shuts down.
    CStopSignals signals;
    const std::atomic<bool> &stop = signals.Stop();
    // One tick per 1000 / rate ms, at least 1: rate 60 gives 16 ms, rate 0 is treated as 1 and
    // gives 1000 ms.
    const uint32_t tickMs = std::max<uint32_t>(1, 1000 / std::max<uint32_t>(1, options.mRateHz));
    // A --to that is an IPv4 address needs no lookup; only a long name has to be found in the menu
    // first.
    if (to && !to->empty() && !IsIPv4Address(*to)) {
      auto named = FindNodes(
          host, *inst, [&](const CMenuNode &node) { return node.mName == *to; }, tickMs, stop);
      if (named.empty())
        PrintError("no node named '" + *to + "' answered; its frames go nowhere");
      else
        std::printf("node: %s at %s\n", to->c_str(), named.front().mAddress.c_str());
      std::fflush(stdout);
    }
    if (subscribers) {
      auto listing = FindNodes(
          host, *inst, [&](const CMenuNode &node) { return ListsUniverse(node, universe); }, tickMs, stop);
      if (listing.empty())
        PrintError("no node lists universe " + std::to_string(universe) + "; nothing goes out until one does");
      for (const CMenuNode &node : listing)
        std::printf("subscriber: %s at %s\n", node.mName.c_str(), node.mAddress.c_str());
      std::fflush(stdout);
    }
    // The command-line frame is set only after any node search, so it is not sent before the named
    // node or subscribers are known.
    if (!fromStdin) {
      inst->SetInputFromText("raw_dmx", hex);
      feed.CountOne();
    }
    const uint32_t start = clock.NowMs();
    std::optional<uint32_t> deadline;
    // --duration always sets the end; otherwise a command-line frame lingers for LingerMs, and
    // standard input has no end until end of file.
    if (options.mDurationMs)
      deadline = start + *options.mDurationMs;
    else if (!fromStdin)
      deadline = start + LingerMs(update);
    bool reading = fromStdin;
    uint32_t next = start;
    while (!stop.load()) {
      uint32_t now = clock.NowMs();
      if (deadline && int32_t(now - *deadline) >= 0) break;
      // A due tick services the instance and steps next by one tick; more than 100 ms behind, the
      // schedule restarts from now instead of servicing many times in a row.
      if (int32_t(now - next) >= 0) {
        host.Service();
        next += tickMs;
        if (int32_t(now - next) > 100) next = now + tickMs; // fell behind: skip, do not burst
        continue;
      }
      if (!reading) {
        clock.SleepUntilMs(next);
        continue;
      }
      pollfd in = {STDIN_FILENO, POLLIN, 0};
      // Waits for input only until the next tick; next - now is positive here because a due tick
      // was handled above. A timeout or an interrupted poll just goes round the loop again.
      int ready = poll(&in, 1, int(next - now));
      if (ready > 0 && !feed.Read()) {
        reading = false;
        // At end of input the run lingers so a frame the rate limit holds back can still go out,
        // unless --duration already fixed the end.
        if (!options.mDurationMs) deadline = clock.NowMs() + LingerMs(update);
      }
    }
  }

  // Counts are read after the instance has been shut down.
  host.Shutdown();
  // The ArtSync count is printed only with --sync, and send counts only where DmxDatagramsSent
  // counts are available.
  if (HasDmxSendCount() && sync)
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
    {"--universe U", "the universe to send: a Port-Address 0 to 32767, or NET:SUB:UNI such as 1:2:12 (default 0)"},
    {"--intf ADDR", "the IPv4 address of the interface to send from (default: the first usable one)"},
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
