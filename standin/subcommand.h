// The subcommands of corvala. A subcommand lives in its own cmd_*.cpp file in
// this folder and registers itself with CORVALA_SUBCOMMAND; nothing else
// needs to change.
#pragma once

#include "standin/host.h"
#include "standin/service_loop.h"

#include <optional>
#include <string>
#include <vector>

namespace corvala {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;  // bad arguments, or a file that cannot be loaded

struct CSubcommand {
  const char *mName;
  const char *mArguments;  // e.g. "PLUGIN [--rate HZ]"
  const char *mSummary;
  int (*mRun)(const std::vector<std::string> &args);  // the arguments after the name
};

class CSubcommandRegistry {
public:
  static void Add(const CSubcommand &command);
  static const CSubcommand *Find(const std::string &name);
  static const std::vector<const CSubcommand *> &All();  // sorted by name
};

struct CSubcommandRegistration {
  explicit CSubcommandRegistration(const CSubcommand &command) { CSubcommandRegistry::Add(command); }
};

#define CORVALA_SUBCOMMAND(var, name, arguments, summary, run)                 \
  static const ::corvala::CSubcommand var{name, arguments, summary, run};      \
  static const ::corvala::CSubcommandRegistration var##Registration(var)

// Shared by subcommands.

// "corvala: MESSAGE" on stderr.
void PrintError(const std::string &message);

// Loads the plug-in or prints the one-line reason ("corvala: PATH: reason").
CPlugin *LoadOrReport(CHost &host, const std::string &path);

// Prints assertion reports as they arrive.
void ReportAssertionsToStderr(CHost &host);
// Prints what the host noted about the plug-in; returns how many.
size_t PrintHostNotes(const CHost &host);

struct CRunOptions {
  uint32_t mRateHz = kDefaultServiceRateHz;
  std::optional<uint32_t> mDurationMs;  // none: until interrupted
};

// Takes --rate HZ and --duration MS out of args (the rest stay in order).
// False, with a message in outError, on a bad value.
bool ParseRunOptions(std::vector<std::string> &args, CRunOptions *outOptions, std::string *outError);

// Runs the service loop until the duration ends or SIGINT/SIGTERM arrives.
uint64_t RunUntilInterrupted(CHost &host, const CRunOptions &options);

}  // namespace corvala
