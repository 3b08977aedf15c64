// corvala nodes: the Art-Net nodes a sender instance finds, read from its
// node_name menu after polling for a while.
#include "cli/installation.h"
#include "cli/loading.h"
#include "cli/node_menu.h"
#include "cli/real_time.h"
#include "cli/report.h"
#include "cli/subcommand.h"

#include <cstdio>

namespace corvala {

namespace {

constexpr uint32_t kDefaultWaitMs = 1500;

// True when the menu's universe list ("3,4,300,6") holds this Port-Address.
bool ListsUniverse(const std::string &universes, uint16_t portAddress) {
  const std::string wanted = std::to_string(portAddress);
  size_t start = 0;
  while (true) {
    const size_t comma = universes.find(',', start);
    if (universes.compare(start, comma == std::string::npos ? std::string::npos : comma - start, wanted) == 0)
      return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

int RunNodes(const CSubcommand &self, const std::vector<std::string> &argsIn) {
  std::vector<std::string> args = argsIn;
  std::string error;
  auto intf = TakeOption(args, "--intf", &error);
  auto waitText = TakeOption(args, "--wait", &error);
  auto universeText = TakeOption(args, "--universe", &error);
  CRunOptions options;
  if (error.empty()) ParseRunOptions(args, &options, &error);
  if (error.empty() && options.mDurationMs) error = "nodes takes --wait, not --duration";
  if (error.empty() && intf && !IsIPv4Address(*intf)) error = "--intf wants an IPv4 address, not '" + *intf + "'";
  uint16_t universe = 0;
  if (error.empty() && universeText) ParseUniverse(*universeText, &universe, &error);
  uint32_t waitMs = kDefaultWaitMs;
  if (error.empty() && waitText && !ParseMilliseconds(*waitText, &waitMs))
    error = "--wait wants milliseconds, not '" + *waitText + "'";
  options.mDurationMs = waitMs;
  std::string plugin = DefaultPlugin("Beamcast");
  if (error.empty() && args.size() > 1) error = "too many arguments";
  if (error.empty() && args.size() == 1) {
    if (args[0].compare(0, 2, "--") == 0)
      error = "unknown option '" + args[0] + "'";
    else
      plugin = PluginFromArgument(args[0]);
  }
  if (!error.empty()) return ReportUsage(error, self);

  CRealTimeHost host;
  CInstance *inst = LoadInstance(host, plugin);
  if (inst == nullptr) return kExitUsage;
  // Not hexadecimal: the instance binds its node but sends no DMX.
  bool inputsOk = inst->SetInputFromText("intf_addr", intf.value_or("")) && inst->SetInputFromText("raw_dmx", "-");
  const COutput *ready = inst->OutputById("anrd");
  if (!inputsOk || ready == nullptr || inst->Info().mPropertyGetPopupMenuInfo == nullptr) {
    PrintError(plugin + ": not a sender plug-in with a node menu");
    return kExitUsage;
  }
  host.Activate(*inst);
  RunUntilInterrupted(host, options);

  CNodeMenu menu = ReadNodeMenu(host, *inst);
  int status = kExitOk;
  size_t listed = 0;
  for (const CMenuNode &node : menu.mNodes) {
    if (universeText && !ListsUniverse(node.mUniverses, universe)) continue;
    std::printf("%s\t%s\t%s\n", node.mName.c_str(), node.mUniverses.c_str(), node.mAddress.c_str());
    ++listed;
  }
  if (menu.mNoConnection) {
    PrintError("no Art-Net port" + (intf ? " on " + *intf : std::string()));
    status = kExitFailure;
  } else if (listed == 0) {
    std::printf("(No Devices Found)\n");
  }
  for (const std::string &line : menu.mOtherLines) PrintError("unexpected menu line '" + line + "'");
  std::fflush(stdout);
  host.Shutdown();
  PrintHostNotes(host);
  return status;
}

const std::vector<COptionHelp> kNodesOptions = {
    PluginOptionHelp("Beamcast"),
    {"--intf ADDR", "the IPv4 address of the interface to poll on (default: the first usable one)"},
    {"--universe U", "list only the nodes that show this universe: 0 to 32767, or NET:SUB:UNI (default: all)"},
    {"--wait MS", "how long to wait for replies, in milliseconds (default " + std::to_string(kDefaultWaitMs) + ")"},
    RateOptionHelp()};

} // namespace

CORVALA_SUBCOMMAND(kNodesCommand, "nodes", "[PLUGIN] [--intf ADDR] [--universe U] [--wait MS] [--rate HZ]",
                   "poll for Art-Net nodes (default 1500 ms) and list them from a sender's node menu: "
                   "long name, universes, address, TAB-separated",
                   kNodesOptions, &RunNodes);

} // namespace corvala
