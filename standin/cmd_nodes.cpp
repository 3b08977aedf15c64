// corvala nodes: the Art-Net nodes a sender instance finds, read from its
// node_name menu after polling for a while.
#include "standin/subcommand.h"

#include <cstdio>

namespace corvala {

namespace {

constexpr const char *kNodesUsage = "usage: corvala nodes [PLUGIN] [--intf ADDR] [--wait MS] [--rate HZ]";
constexpr uint32_t kDefaultWaitMs = 1500;
constexpr uint32_t kMenuBufferSize = 65536;
constexpr const char *kUniversePart = " (uni: ";
constexpr const char *kAddressPart = " / ip: ";

// "NAME (uni: A,B,C,D / ip: ADDR)" as NAME, A,B,C,D and ADDR; false for
// a line of another form.
bool SplitNodeItem(const std::string &item, std::string *name, std::string *universes, std::string *address) {
  // The address part is searched only after the universe part, and the closing ')' is required, so
  // "Rig (uni: 1,2,3,4 / ip: ADDR)" yields "Rig", "1,2,3,4" and ADDR.
  size_t uni = item.find(kUniversePart);
  if (uni == std::string::npos) return false;
  size_t ip = item.find(kAddressPart, uni);
  if (ip == std::string::npos || item.empty() || item.back() != ')') return false;
  *name = item.substr(0, uni);
  size_t uniStart = uni + std::string(kUniversePart).size();
  *universes = item.substr(uniStart, ip - uniStart);
  size_t ipStart = ip + std::string(kAddressPart).size();
  *address = item.substr(ipStart, item.size() - 1 - ipStart);
  return true;
}

// Parses the options, runs a sender instance for the wait so its node answers polls, then reads
// its node menu once and prints one TAB-separated line per node.
int RunNodes(const std::vector<std::string> &argsIn) {
  std::vector<std::string> args = argsIn;
  std::string error;
  auto intf = TakeOption(args, "--intf", &error);
  auto waitText = TakeOption(args, "--wait", &error);
  CRunOptions options;
  if (error.empty()) ParseRunOptions(args, &options, &error);
  // The wait is carried as the run's duration, so --duration is refused rather than silently
  // replaced on the next line.
  if (error.empty() && options.mDurationMs) error = "nodes takes --wait, not --duration";
  if (error.empty() && intf && !IsIPv4Address(*intf)) error = "--intf wants an IPv4 address, not '" + *intf + "'";
  // Set after the checks above: the run lasts 1500 ms unless a valid --wait replaces it below.
  options.mDurationMs = kDefaultWaitMs;
  if (error.empty() && waitText) {
    // --duration parsing is the same number rule: reuse it.
    std::vector<std::string> duration{"--duration", *waitText};
    CRunOptions parsed;
    std::string why;
    // A separate CRunOptions and error text keep a bad --wait from touching options, and the error
    // names --wait instead of --duration.
    if (!ParseRunOptions(duration, &parsed, &why))
      error = "--wait wants milliseconds, not '" + *waitText + "'";
    else
      options.mDurationMs = parsed.mDurationMs;
  }
  std::string plugin = BesideProgram("../actors/send/Beamcast.so");
  if (error.empty() && args.size() > 1) error = "too many arguments";
  // A single leftover argument is the plug-in path unless it starts with "--", which means an
  // option TakeOption did not recognise.
  if (error.empty() && args.size() == 1) {
    if (args[0].compare(0, 2, "--") == 0)
      error = "unknown option '" + args[0] + "'";
    else
      plugin = args[0];
  }
  if (!error.empty()) {
    PrintError(error);
    PrintError(kNodesUsage);
    return kExitUsage;
  }

  CSteadyClock clock;
  CHost host(clock);
  ReportAssertionsToStderr(host);
  CPlugin *loaded = LoadOrReport(host, plugin);
  if (loaded == nullptr) return kExitUsage;
  CInstance *inst = host.CreateInstance(*loaded);
  // Not hexadecimal: the instance binds its node but sends no DMX.
  bool inputsOk = inst != nullptr && inst->SetInputFromText("intf_addr", intf.value_or("")) &&
                  inst->SetInputFromText("raw_dmx", "-");
  const COutput *ready = inst != nullptr ? inst->OutputById("anrd") : nullptr;
  // The instance must take both inputs, have the anrd output and offer a popup menu callback, or
  // it cannot be asked for nodes.
  if (!inputsOk || ready == nullptr || inst->Info().mPropertyGetPopupMenuInfo == nullptr) {
    PrintError(plugin + ": not a sender plug-in with a node menu");
    return kExitUsage;
  }
  host.Activate(*inst);
  RunUntilInterrupted(host, options);

  // Zero-filled so that the text the plug-in writes ends at the first NUL, where the resize below
  // cuts it.
  std::string menu(kMenuBufferSize, '\0');
  uint32_t selected = 0;
  {
    // The menu call is made inside a call scope like every other call into the plug-in, so
    // services it calls reach this host.
    CHost::CCallScope scope(host);
    inst->Info().mPropertyGetPopupMenuInfo(&host.Parameters(), &inst->Info(), kPropertyTypeInput, 1, menu.data(),
                                           kMenuBufferSize, &selected);
  }
  menu.resize(menu.find('\0'));
  int status = kExitOk;
  size_t nodes = 0;
  size_t start = 0;
  // Menu items are separated by '\r'; the last one may have none and then runs to the end of the
  // text.
  while (start < menu.size()) {
    size_t end = menu.find('\r', start);
    if (end == std::string::npos) end = menu.size();
    std::string line = menu.substr(start, end - start);
    start = end + 1;
    std::string name, universes, address;
    // Empty items and the "None" item are not nodes and are skipped without affecting the status.
    if (line.empty() || line == "None") continue;
    if (SplitNodeItem(line, &name, &universes, &address)) {
      std::printf("%s\t%s\t%s\n", name.c_str(), universes.c_str(), address.c_str());
      ++nodes;
    } else if (line == "(No Devices Found)") {
      std::printf("%s\n", line.c_str());
    } else {
      // "(No Internet Connection)" is reported as a missing port, with the interface when --intf
      // was given; any other unrecognised line is quoted; both make the exit status a failure.
      PrintError(line == "(No Internet Connection)" ? "no Art-Net port" + (intf ? " on " + *intf : std::string())
                                                    : "unexpected menu line '" + line + "'");
      status = kExitFailure;
    }
  }
  std::fflush(stdout);
  // Shutdown comes before the notes are printed so that leftovers it reports are included.
  host.Shutdown();
  PrintHostNotes(host);
  return status;
}

}  // namespace

CORVALA_SUBCOMMAND(kNodesCommand, "nodes", "[PLUGIN] [--intf ADDR] [--wait MS]",
                   "poll for Art-Net nodes (default 1500 ms) and list them from a sender's node menu: "
                   "long name, universes, address, TAB-separated",
                   &RunNodes);

}  // namespace corvala
