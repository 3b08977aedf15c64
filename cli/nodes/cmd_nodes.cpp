// corvala nodes: the Art-Net nodes a sender instance finds, read from its
// node_name menu after polling for a while.
#include "cli/arguments.h"
#include "cli/loading.h"
#include "cli/node_menu.h"
#include "cli/real_time.h"
#include "cli/report.h"

#include <cstdio>

namespace corvala {

namespace {

constexpr uint32_t kDefaultWaitMs = 1500;

// Runs the service loop for the wait so that node replies can arrive, then reads the menu once and
// prints one TAB-separated line per node.
int RunNodes(const CSubcommand &self, const std::vector<std::string> &argsIn) {
  CArguments args(self, argsIn);
  const std::optional<std::string> intf = args.Intf();
  const std::optional<uint32_t> waitMs = args.Milliseconds("--wait");
  const std::optional<uint16_t> universe = args.Universe();
  CRunOptions options = args.Run();
  // The wait is carried in mDurationMs, so a --duration would clash with it.
  if (options.mDurationMs) args.Fail("nodes takes --wait, not --duration");
  options.mDurationMs = waitMs.value_or(kDefaultWaitMs);
  const std::string plugin = CArguments::Plugin(args.Rest(0, 1), "Beamcast");
  // Every argument error is collected first and reported here together.
  if (!args.Ok()) return args.ReportUsage();

  CRealTimeHost host;
  CInstance *inst = LoadInstance(host, plugin);
  if (inst == nullptr) return kExitUsage;
  // Not hexadecimal: the instance binds its node but sends no DMX.
  bool inputsOk = inst->SetInputFromText("intf_addr", intf.value_or("")) && inst->SetInputFromText("raw_dmx", "-");
  const COutput *ready = inst->OutputById("anrd");
  // The plug-in counts as a sender with a node menu only if both inputs take text, it has an
  // output "anrd" and it has a popup-menu callback.
  if (!inputsOk || ready == nullptr || inst->Info().mPropertyGetPopupMenuInfo == nullptr) {
    PrintError(plugin + ": not a sender plug-in with a node menu");
    return kExitUsage;
  }
  // The instance must be active before the loop runs, and the menu is read only after the wait has
  // ended.
  host.Activate(*inst);
  RunUntilInterrupted(host, options);

  CNodeMenu menu = ReadNodeMenu(host, *inst);
  int status = kExitOk;
  size_t listed = 0;
  for (const CMenuNode &node : menu.mNodes) {
    // With --universe, a node is printed only when its list holds that Port-Address exactly.
    if (universe && !ListsUniverse(node, *universe)) continue;
    std::printf("%s\t%s\t%s\n", node.mName.c_str(), node.mUniverses.c_str(), node.mAddress.c_str());
    ++listed;
  }
  // The no-connection notice makes the exit a failure even when some nodes were printed.
  if (menu.mNoConnection) {
    PrintError("no Art-Net port" + (intf ? " on " + *intf : std::string()));
    status = kExitFailure;
  } else if (listed == 0) {
    // This also prints when nodes were found but the universe filter removed all of them.
    std::printf("(No Devices Found)\n");
  }
  // Unexpected lines are reported on stderr but do not change the exit status.
  for (const std::string &line : menu.mOtherLines) PrintError("unexpected menu line '" + line + "'");
  // stdout is flushed before shutdown so that the listing comes before the host's notes.
  std::fflush(stdout);
  host.Shutdown();
  PrintHostNotes(host);
  return status;
}

const std::vector<COptionHelp> kNodesOptions = {
    PluginOptionHelp("Beamcast"),
    IntfOptionHelp("poll on"),
    {"--universe U", "list only the nodes that show this universe: 0 to 32767, or NET:SUB:UNI (default: all)"},
    {"--wait MS", "how long to wait for replies, in milliseconds (default " + std::to_string(kDefaultWaitMs) + ")"},
    RateOptionHelp()};

} // namespace

CORVALA_SUBCOMMAND(kNodesCommand, "nodes", "[PLUGIN] [--intf ADDR] [--universe U] [--wait MS] [--rate HZ]",
                   "poll for Art-Net nodes (default 1500 ms) and list them from a sender's node menu: "
                   "long name, universes, address, TAB-separated",
                   kNodesOptions, &RunNodes);

} // namespace corvala
