// corvala info PLUGIN: what a plug-in says about itself.
#include "cli/arguments.h"
#include "cli/installation.h"
#include "cli/loading.h"
#include "cli/report.h"

#include <cstdio>

namespace corvala {

namespace {

// Shows both forms; for example, the number 42 gets the hex part "0x0000002A".
std::string CodeText(uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", unsigned(code));
  return FourCharText(code) + " (" + hex + ")";
}

void PrintTable(const CPropertyTable &table) {
  std::vector<std::vector<std::string>> rows;
  // The header row fixes the number of columns for every row below it.
  rows.push_back({"kind", "index1", "name", "id", "type", "display", "min", "max", "initial", "extra"});
  auto add = [&](const CPropertyDef &d) {
    std::string extra;
    // Extra entries are joined with single spaces.
    for (const std::string &e : d.mExtra) extra += (extra.empty() ? "" : " ") + e;
    rows.push_back({d.mKind == CPropertyKind::kInput ? "input" : "output", std::to_string(d.mIndex1), d.mName, d.mId,
                    d.mType, d.mDisplay, d.mMinimum, d.mMaximum, d.mInitial.empty() ? "(empty)" : d.mInitial, extra});
  };
  for (const CPropertyDef &d : table.mInputs) add(d);
  for (const CPropertyDef &d : table.mOutputs) add(d);
  // Each column is as wide as its longest cell, header included.
  std::vector<size_t> width(rows[0].size(), 0);
  for (const auto &row : rows)
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  for (const auto &row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column width plus a two-space gap; the last column is never padded.
      if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
}

int RunInfo(const CSubcommand &self, const std::vector<std::string> &argsIn) {
  CArguments args(self, argsIn);
  const std::vector<std::string> rest = args.Rest(1, 1);
  // rest[0] is read only after this check passes.
  if (!args.Ok()) return args.ReportUsage();
  CSteadyClock clock;
  CHost host(clock);
  ReportAssertionsToStderr(host);
  CPlugin *plugin = LoadOrReport(host, PluginFromArgument(rest[0]));
  // LoadOrReport has already printed why.
  if (plugin == nullptr) return kExitUsage;

  // Identity lines come first, then the property table, then help for the actor and for each input
  // and output.
  const ActorInfo &id = plugin->Identity();
  std::printf("file:   %s\n", plugin->Path().c_str());
  std::printf("name:   %s\n", plugin->Name().c_str());
  std::printf("class:  %s\n", CodeText(id.mActorClass).c_str());
  std::printf("id:     %s\n", CodeText(id.mActorID).c_str());
  std::printf("word:   %u\n", unsigned(id.mHostWord));
  std::printf("\n");
  PrintTable(plugin->Properties());

  // Help comes from a created (never activated) instance: no network work.
  CInstance *inst = host.CreateInstance(*plugin);
  std::printf("\nhelp\n");
  std::printf("actor:\n  %s\n", inst->Help(kPropertyTypeActor, 0).c_str());
  for (const CPropertyDef &d : inst->Properties().mInputs)
    std::printf("input %u %s:\n  %s\n", unsigned(d.mIndex1), d.mName.c_str(),
                inst->Help(kPropertyTypeInput, d.mIndex1).c_str());
  for (const CPropertyDef &d : inst->Properties().mOutputs)
    std::printf("output %u %s:\n  %s\n", unsigned(d.mIndex1), d.mName.c_str(),
                inst->Help(kPropertyTypeOutput, d.mIndex1).c_str());
  // Flushed so that everything printed above comes out before whatever shutdown and PrintHostNotes
  // print.
  std::fflush(stdout);
  host.Shutdown();
  PrintHostNotes(host);
  return kExitOk;
}

const std::vector<COptionHelp> kInfoOptions = {
    {"PLUGIN", "the plug-in file, or the name of an installed one (Beamcatch, Beamcast)"}};

} // namespace

// Registers "info" so that main can find it by name.
CORVALA_SUBCOMMAND(kInfoCommand, "info", "PLUGIN", "print a plug-in's identity, properties and help texts",
                   kInfoOptions, &RunInfo);

} // namespace corvala
