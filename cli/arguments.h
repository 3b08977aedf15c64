// A command's arguments, taken out one kind at a time, each checked the same
// way for every command. The first mistake is kept; ReportUsage prints it
// with the command's usage line and gives the usage exit status.
#pragma once

#include "cli/subcommand.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvala {

class CArguments {
public:
  CArguments(const CSubcommand &command, std::vector<std::string> args);

  // "NAME VALUE": the value (the last one given wins), or nothing when absent.
  std::optional<std::string> Option(const std::string &name);
  // Takes every NAME; true when there was one.
  bool Flag(const std::string &name);
  // --universe U: a Port-Address, as ParseUniverse takes it.
  std::optional<uint16_t> Universe();
  // --intf ADDR: a dotted-quad IPv4 address.
  std::optional<std::string> Intf();
  // "NAME MS": a count of milliseconds.
  std::optional<uint32_t> Milliseconds(const std::string &name);
  // --rate HZ and --duration MS.
  CRunOptions Run();

  // What is left once the options are taken: no unknown option among them,
  // and from `least` to `most` of them (fewer is a usage error on its own).
  std::vector<std::string> Rest(size_t least, size_t most);
  // The plug-in given as the first of `rest`, or the installed defaultName.
  static std::string Plugin(const std::vector<std::string> &rest, const char *defaultName);

  // A mistake of the command's own; only the first one counts.
  void Fail(const std::string &error);
  bool Ok() const { return mError.empty() && !mMissing; }
  // Prints the mistake and the usage line (only the usage line when
  // arguments are missing); returns kExitUsage.
  int ReportUsage() const;

private:
  const CSubcommand &mCommand;
  std::vector<std::string> mArgs;
  std::string mError;
  bool mMissing = false;
};

} // namespace corvala
