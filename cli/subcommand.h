// The commands of corvala and how they register. To add one, write a
// NAME/cmd_NAME.cpp file in cli/ (CMake picks it up; corvala.exe on Windows
// lists its few in CMakeLists.txt) holding
//   int RunName(const CSubcommand &self, const std::vector<std::string> &args);
//   const std::vector<COptionHelp> kNameOptions = {...}; // one line per argument and option
//   CORVALA_SUBCOMMAND(kNameCommand, "name", "[PLUGIN] [--rate HZ]", "what it does", kNameOptions, &RunName);
// and take its arguments with CArguments (arguments.h). Nothing else
// changes: help, the command list and the usage line all come from the
// registration.
#pragma once

#include "cli/options.h"

#include <string>
#include <vector>

namespace corvala {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2; // bad arguments, or a file that cannot be loaded

struct CSubcommand {
  const char *mName;
  const char *mArguments; // e.g. "PLUGIN [--rate HZ]"
  const char *mSummary;
  const std::vector<COptionHelp> *mOptions; // one per argument and option of mArguments
  // Gets its own registration (for its usage line) and the arguments after the name.
  int (*mRun)(const CSubcommand &self, const std::vector<std::string> &args);
};

class CSubcommandRegistry {
public:
  static void Add(const CSubcommand &command);
  static const CSubcommand *Find(const std::string &name);
  static const std::vector<const CSubcommand *> &All(); // sorted by name
};

struct CSubcommandRegistration {
  explicit CSubcommandRegistration(const CSubcommand &command) { CSubcommandRegistry::Add(command); }
};

#define CORVALA_SUBCOMMAND(var, name, arguments, summary, options, run)                                                \
  static const ::corvala::CSubcommand var{name, arguments, summary, &options, run};                                    \
  static const ::corvala::CSubcommandRegistration var##Registration(var)

// "usage: corvala NAME ARGUMENTS"
std::string UsageLine(const CSubcommand &command);

} // namespace corvala
