// The arguments of the corvala commands; see arguments.h.
#include "cli/arguments.h"

#include "cli/installation.h"
#include "cli/report.h"

#include <algorithm>

namespace corvala {

namespace {

// Only arguments that begin with two dashes count as options, so a lone "-" or a negative number
// stays among the rest.
bool IsOption(const std::string &arg) { return arg.rfind("--", 0) == 0; }

} // namespace

CArguments::CArguments(const CSubcommand &command, std::vector<std::string> args)
    : mCommand(command), mArgs(std::move(args)) {}

// The first error is kept and later ones are dropped; once arguments are marked missing, Ok is
// false and later errors are dropped too.
void CArguments::Fail(const std::string &error) {
  if (Ok()) mError = error;
}

// Every occurrence of name and its value is erased, so Rest sees neither. A trailing name with no
// value fails and returns nothing, even if an earlier pair gave a value: for "--rate 5 x --rate"
// the 5 is taken, then the lone "--rate" fails.
std::optional<std::string> CArguments::Option(const std::string &name) {
  std::optional<std::string> value;
  for (size_t i = 0; i < mArgs.size();) {
    if (mArgs[i] != name) {
      ++i;
      continue;
    }
    // Only the name is erased here, since there is no value after it.
    if (i + 1 >= mArgs.size()) {
      Fail(name + " needs a value");
      mArgs.erase(mArgs.begin() + ptrdiff_t(i));
      return std::nullopt;
    }
    value = mArgs[i + 1]; // the last one given wins
    // i stays put: after the erase, the next unseen argument has moved into position i.
    mArgs.erase(mArgs.begin() + ptrdiff_t(i), mArgs.begin() + ptrdiff_t(i) + 2);
  }
  return value;
}

bool CArguments::Flag(const std::string &name) {
  // Every copy of name is removed, so a flag given twice leaves nothing behind for Rest.
  const auto end = std::remove(mArgs.begin(), mArgs.end(), name);
  const bool found = end != mArgs.end();
  mArgs.erase(end, mArgs.end());
  return found;
}

std::optional<uint16_t> CArguments::Universe() {
  std::optional<std::string> text = Option("--universe");
  uint16_t universe = 0;
  std::string error;
  // An absent option is no error; only a value that does not parse records one.
  if (!text) return std::nullopt;
  if (ParseUniverse(*text, &universe, &error)) return universe;
  Fail(error);
  return std::nullopt;
}

std::optional<std::string> CArguments::Intf() {
  std::optional<std::string> text = Option("--intf");
  if (text && !IsIPv4Address(*text)) {
    Fail("--intf wants an IPv4 address, not '" + *text + "'");
    return std::nullopt;
  }
  return text;
}

std::optional<uint32_t> CArguments::Milliseconds(const std::string &name) {
  std::optional<std::string> text = Option(name);
  uint32_t ms = 0;
  if (!text) return std::nullopt;
  if (ParseMilliseconds(*text, &ms)) return ms;
  Fail(name + " wants milliseconds, not '" + *text + "'");
  return std::nullopt;
}

// A --rate that fails to parse leaves mRateHz at its default; a bad --duration after it then adds
// no second error, as only the first is kept.
CRunOptions CArguments::Run() {
  CRunOptions options;
  std::optional<std::string> rate = Option("--rate");
  uint32_t hz = 0;
  if (rate && ParseRate(*rate, &hz))
    options.mRateHz = hz;
  else if (rate)
    Fail("--rate wants 1 to " + std::to_string(kMaxServiceRateHz) + " Hz, not '" + *rate + "'");
  options.mDurationMs = Milliseconds("--duration");
  return options;
}

// Call this after every option has been taken: any argument left that starts with "--" is reported
// as unknown. Too few arguments are only noted when nothing failed before, and the arguments come
// back even on failure.
std::vector<std::string> CArguments::Rest(size_t least, size_t most) {
  auto option = std::find_if(mArgs.begin(), mArgs.end(), IsOption);
  if (option != mArgs.end())
    Fail("unknown option '" + *option + "'");
  else if (mArgs.size() > most)
    Fail("too many arguments");
  else if (mArgs.size() < least && Ok())
    mMissing = true;
  return mArgs;
}

std::string CArguments::Plugin(const std::vector<std::string> &rest, const char *defaultName) {
  return rest.empty() ? DefaultPlugin(defaultName) : PluginFromArgument(rest[0]);
}

// With only arguments missing, mError is empty and just the usage line is printed.
int CArguments::ReportUsage() const {
  if (!mError.empty()) PrintError(mError);
  PrintError(UsageLine(mCommand));
  return kExitUsage;
}

} // namespace corvala
