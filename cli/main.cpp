// corvala: a stand-in Corvala host that loads actor plug-ins and drives them.
#include "cli/installation.h"
#include "cli/report.h"
#include "cli/subcommand.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintVersionLine(FILE *to) { std::fprintf(to, "corvala (Beamworks) %s\n", corvala::ProgramVersion()); }

// Terms in one column, texts beside them.
void PrintOptionLines(const std::vector<corvala::COptionHelp> &options) {
  // The term column is as wide as the longest term. %-*s left-justifies each term to that width.
  size_t width = 0;
  for (const corvala::COptionHelp &o : options) width = std::max(width, o.mTerm.size());
  for (const corvala::COptionHelp &o : options)
    std::printf("  %-*s  %s\n", int(width), o.mTerm.c_str(), o.mText.c_str());
}

void PrintUsage(FILE *to) {
  std::fprintf(to, "usage: corvala COMMAND [ARGS...]\n"
                   "       corvala help [COMMAND] | COMMAND --help | --version\n\ncommands:\n");
  // Commands are listed in the order the registry gives them.
  for (const corvala::CSubcommand *c : corvala::CSubcommandRegistry::All())
    std::fprintf(to, "  %s %s\n      %s\n", c->mName, c->mArguments, c->mSummary);
  std::fprintf(to,
               "\nRunning commands take --rate HZ (service messages per second, default %u)\n"
               "and --duration MS (default: until interrupted).\n\n"
               "options:\n"
               "  -h, --help  this text; with a COMMAND, that command's arguments and options\n"
               "  --version   the version\n\n"
               "Plug-ins given by name are looked for in %s.\n",
               unsigned(corvala::kDefaultServiceRateHz), corvala::InstalledPluginFolder().c_str());
  PrintVersionLine(to);
}

void PrintCommandHelp(const corvala::CSubcommand &command) {
  std::printf("%s\n%s\n\n", corvala::UsageLine(command).c_str(), command.mSummary);
  PrintOptionLines(*command.mOptions);
  std::printf("\nPlug-ins given by name are looked for in %s.\n", corvala::InstalledPluginFolder().c_str());
  PrintVersionLine(stdout);
}

bool IsHelp(const std::string &arg) { return arg == "--help" || arg == "-h"; }

const corvala::CSubcommand *FindOrReport(const std::string &name) {
  const corvala::CSubcommand *command = corvala::CSubcommandRegistry::Find(name);
  if (command == nullptr) corvala::PrintError("unknown command '" + name + "' (try: corvala help)");
  return command;
}

} // namespace

int main(int argc, char **argv) {
  // argv[0] is dropped, so args holds only what follows the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    // No arguments is a usage error: the text goes to standard error with kExitUsage. Asked-for
    // help goes to standard output with kExitOk.
    PrintUsage(stderr);
    return corvala::kExitUsage;
  }
  if (args[0] == "--version") {
    PrintVersionLine(stdout);
    return corvala::kExitOk;
  }
  // In "help X" and "--help X", the second word names the command; any words after it are ignored.
  if (args[0] == "help" || IsHelp(args[0])) {
    if (args.size() == 1) {
      PrintUsage(stdout);
      return corvala::kExitOk;
    }
    const corvala::CSubcommand *command = FindOrReport(args[1]);
    if (command == nullptr) return corvala::kExitUsage;
    PrintCommandHelp(*command);
    return corvala::kExitOk;
  }
  const corvala::CSubcommand *command = FindOrReport(args[0]);
  if (command == nullptr) return corvala::kExitUsage;
  args.erase(args.begin());
  // A --help or -h anywhere after the command name shows its help instead of running it, even
  // where it stands as an option's value.
  if (std::any_of(args.begin(), args.end(), IsHelp)) {
    PrintCommandHelp(*command);
    return corvala::kExitOk;
  }
  // The command gets the remaining words without its own name.
  return command->mRun(*command, args);
}
