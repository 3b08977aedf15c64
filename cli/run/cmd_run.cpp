// corvala run PLUGIN [NAME=VALUE...]: one instance driven in real time,
// printing its outputs as they change.
#include "cli/arguments.h"
#include "cli/installation.h"
#include "cli/loading.h"
#include "cli/real_time.h"
#include "cli/report.h"

#include <cstdint>
#include <cstdio>

namespace corvala {

namespace {

int RunRun(const CSubcommand &self, const std::vector<std::string> &argsIn) {
  CArguments args(self, argsIn);
  const CRunOptions options = args.Run();
  // At least one positional argument is required: rest[0] is the plug-in, and every later one is
  // an INPUT=VALUE setting.
  const std::vector<std::string> rest = args.Rest(1, SIZE_MAX);
  std::vector<std::pair<std::string, std::string>> settings;
  for (size_t i = 1; i < rest.size(); ++i) {
    size_t eq = rest[i].find('=');
    // A leading '=' (as in "=5") is rejected because the name would be empty, while "gain=" is
    // accepted with an empty value. For example, "gain=0.5" splits at index 4 into "gain" and
    // "0.5".
    if (eq == std::string::npos || eq == 0) args.Fail("expected INPUT=VALUE, not '" + rest[i] + "'");
    settings.emplace_back(rest[i].substr(0, eq), rest[i].substr(eq + 1));
  }
  // All argument errors are gathered first and reported once here, before any plug-in is loaded.
  if (!args.Ok()) return args.ReportUsage();
  CRealTimeHost host;
  CPlugin *plugin = LoadOrReport(host, PluginFromArgument(rest[0]));
  if (plugin == nullptr) return kExitUsage;

  // The callback captures host by reference and prints the host's current time, the output's
  // display name and its value, skipping indexes that have no output.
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
      // The callback is cleared on both exit paths once the instance exists.
      host.mOnOutput = nullptr;
      return kExitUsage;
    }
  }
  host.Activate(*inst);
  // The returned count is what the summary line below prints.
  uint64_t messages = RunUntilInterrupted(host, options);
  host.Shutdown();
  host.mOnOutput = nullptr;
  std::printf("service messages: %llu\n", static_cast<unsigned long long>(messages));
  // Standard output is flushed before the host notes are written to standard error, so the summary
  // comes first on a shared terminal.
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
