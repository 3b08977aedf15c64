// corvala run PLUGIN [NAME=VALUE...]: one instance driven in real time,
// printing its outputs as they change.
#include "cli/installation.h"
#include "cli/loading.h"
#include "cli/real_time.h"
#include "cli/report.h"
#include "cli/subcommand.h"

#include <cstdio>

namespace corvala {

namespace {

int RunRun(const CSubcommand &self, const std::vector<std::string> &argsIn) {
  std::vector<std::string> args = argsIn;
  CRunOptions options;
  std::string error;
  if (!ParseRunOptions(args, &options, &error)) {
    PrintError(error);
    return kExitUsage;
  }
  if (args.empty()) {
    PrintError(UsageLine(self));
    return kExitUsage;
  }
  for (const std::string &a : args) {
    if (a.compare(0, 2, "--") == 0) {
      PrintError("unknown option '" + a + "'");
      return kExitUsage;
    }
  }
  CRealTimeHost host;
  CPlugin *plugin = LoadOrReport(host, PluginFromArgument(args[0]));
  if (plugin == nullptr) return kExitUsage;
  std::vector<std::pair<std::string, std::string>> settings;
  for (size_t i = 1; i < args.size(); ++i) {
    size_t eq = args[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      PrintError("expected INPUT=VALUE, not '" + args[i] + "'");
      return kExitUsage;
    }
    settings.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
  }

  host.mOnOutput = [&](CInstance &inst, uint16_t index1) {
    const COutput *out = inst.Output(index1);
    if (out == nullptr) return;
    std::printf("%u %s = %s%s\n", unsigned(host.Parameters().mCurrentTime), out->mDisplayName.c_str(),
                out->mValue.Describe().c_str(), out->mIsTrigger ? " (trigger)" : "");
  };
  CInstance *inst = host.CreateInstance(*plugin);
  // Inputs are set before activation, so the actor sees them in its first round.
  for (const auto &[name, value] : settings) {
    if (!SetInputOrReport(*inst, name, value)) {
      host.mOnOutput = nullptr;
      return kExitUsage;
    }
  }
  host.Activate(*inst);
  uint64_t messages = RunUntilInterrupted(host, options);
  host.Shutdown();
  host.mOnOutput = nullptr;
  std::printf("service messages: %llu\n", static_cast<unsigned long long>(messages));
  std::fflush(stdout);
  PrintHostNotes(host);
  return kExitOk;
}

const std::vector<COptionHelp> kRunOptions = {
    {"PLUGIN", "the plug-in file, or the name of an installed one (Beamcatch, Beamcast)"},
    RateOptionHelp(),
    DurationOptionHelp("until interrupted"),
    {"INPUT=VALUE", "sets that input before the instance is activated (as many as needed)"}};

} // namespace

CORVALA_SUBCOMMAND(kRunCommand, "run", "PLUGIN [--rate HZ] [--duration MS] [INPUT=VALUE...]",
                   "drive one instance with the given inputs, printing outputs as they are set", kRunOptions, &RunRun);

} // namespace corvala
