// corvala: a stand-in Corvala host that loads actor plug-ins and drives them.
#include "standin/subcommand.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintUsage(FILE *to) {
  std::fprintf(to, "usage: corvala COMMAND [ARGS...]\n\ncommands:\n");
  // Each registered command gets its name and arguments on one line and its summary indented
  // below.
  for (const corvala::CSubcommand *c : corvala::CSubcommandRegistry::All())
    std::fprintf(to, "  %s %s\n      %s\n", c->mName, c->mArguments, c->mSummary);
  std::fprintf(to, "\nRunning commands take --rate HZ (service messages per second, default %u)\n"
                   "and --duration MS (default: until interrupted).\n",
               unsigned(corvala::kDefaultServiceRateHz));
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // No arguments is a usage error and prints to stderr; asking for help prints the same text to
  // stdout and succeeds.
  if (args.empty()) {
    PrintUsage(stderr);
    return corvala::kExitUsage;
  }
  if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    PrintUsage(stdout);
    return corvala::kExitOk;
  }
  const corvala::CSubcommand *command = corvala::CSubcommandRegistry::Find(args[0]);
  if (command == nullptr) {
    corvala::PrintError("unknown command '" + args[0] + "' (try: corvala help)");
    return corvala::kExitUsage;
  }
  // The command name is dropped, so each command's mRun receives only the arguments after it.
  args.erase(args.begin());
  return command->mRun(args);
}
