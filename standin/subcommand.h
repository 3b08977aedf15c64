// The subcommands of corvala. A subcommand lives in its own cmd_*.cpp file in
// this folder and registers itself with CORVALA_SUBCOMMAND; nothing else
// needs to change.
#pragma once

#include "standin/host.h"
#include "standin/service_loop.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace corvala {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2; // bad arguments, or a file that cannot be loaded

// One line of a command's help: an argument or option and what it does.
struct COptionHelp {
  std::string mTerm; // e.g. "--rate HZ"
  std::string mText;
};

struct CSubcommand {
  const char *mName;
  const char *mArguments; // e.g. "PLUGIN [--rate HZ]"
  const char *mSummary;
  const std::vector<COptionHelp> *mOptions;          // one per argument and option of mArguments
  int (*mRun)(const std::vector<std::string> &args); // the arguments after the name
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

// Shared by subcommands.

// "corvala: MESSAGE" on stderr.
void PrintError(const std::string &message);

// Prints the message and the usage line; returns kExitUsage.
int ReportUsage(const std::string &error, const char *usage);

// Loads the plug-in or prints the one-line reason ("corvala: PATH: reason").
CPlugin *LoadOrReport(CHost &host, const std::string &path);
// Loads the plug-in as LoadOrReport and makes one instance of it; null when
// it does not load.
CInstance *LoadInstance(CHost &host, const std::string &path);

// Sets one input from its text, or prints that the plug-in does not take it.
bool SetInputOrReport(CInstance &inst, const std::string &name, const std::string &value);

// Prints assertion reports as they arrive.
void ReportAssertionsToStderr(CHost &host);
// Prints what the host noted about the plug-in; returns how many.
size_t PrintHostNotes(const CHost &host);

struct CRunOptions {
  uint32_t mRateHz = kDefaultServiceRateHz;
  std::optional<uint32_t> mDurationMs; // none: until interrupted
};

// The help lines of --rate and --duration.
COptionHelp RateOptionHelp();
COptionHelp DurationOptionHelp(const char *whenAbsent);
// The help line of an optional PLUGIN argument whose default is the named plug-in.
COptionHelp PluginOptionHelp(const char *defaultName);

// A count of milliseconds in decimal, as --duration takes it.
bool ParseMilliseconds(const std::string &text, uint32_t *out);

// Takes --rate HZ and --duration MS out of args (the rest stay in order).
// False, with a message in outError, on a bad value.
bool ParseRunOptions(std::vector<std::string> &args, CRunOptions *outOptions, std::string *outError);

// Options shared by the actor subcommands.

// Takes "NAME VALUE" out of args. Returns the value, or nothing when NAME is
// absent; a NAME without a value sets outError (check it when nothing comes back).
std::optional<std::string> TakeOption(std::vector<std::string> &args, const std::string &name, std::string *outError);
// Takes every NAME out of args; true when there was one.
bool TakeFlag(std::vector<std::string> &args, const std::string &name);
// The value of --universe: a 15-bit Art-Net Port-Address, either one decimal
// number 0..32767 or NET:SUB:UNI (0..127, 0..15, 0..15; "1:2:12" is 300).
// False, with a message in outError, on anything else.
bool ParseUniverse(const std::string &text, uint16_t *out, std::string *outError);
// A Port-Address as NET:SUB:UNI, such as "1:2:12".
std::string PortAddressText(uint16_t portAddress);
// A dotted-quad IPv4 address such as 10.0.0.1.
bool IsIPv4Address(const std::string &text);
// A file built beside this program, given relative to its folder (such as
// "../actors/receive/Beamcatch.so"); taken from the working directory, said
// once on standard error, when the system cannot tell where the program is.
std::string BesideProgram(const std::string &relativePath);

// While one lives, SIGINT and SIGTERM set Stop() instead of ending the
// program, so that it can shut its instances down.
class CStopSignals {
public:
  CStopSignals();
  ~CStopSignals();
  CStopSignals(const CStopSignals &) = delete;
  CStopSignals &operator=(const CStopSignals &) = delete;
  const std::atomic<bool> &Stop() const;

private:
  void (*mOldInt)(int);
  void (*mOldTerm)(int);
};

// A base, so that the clock is built before the host that refers to it.
struct CSteadyClockHolder {
  CSteadyClock mSteadyClock;
};

// A host on the real clock that prints assertion reports as they arrive,
// for the subcommands that drive an instance in real time.
class CRealTimeHost : private CSteadyClockHolder, public CHost {
public:
  CRealTimeHost() : CHost(mSteadyClock) { ReportAssertionsToStderr(*this); }
};

// Runs the service loop until the duration ends or SIGINT/SIGTERM arrives.
uint64_t RunUntilInterrupted(CHost &host, const CRunOptions &options);

} // namespace corvala
