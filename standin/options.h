// The options of the corvala commands: taking them out of the arguments,
// checking their values, and the help lines of the shared ones.
#pragma once

#include "standin/service_loop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvala {

// One line of a command's help: an argument or option and what it does.
struct COptionHelp {
  std::string mTerm; // e.g. "--rate HZ"
  std::string mText;
};

// The help lines of --rate and --duration.
COptionHelp RateOptionHelp();
COptionHelp DurationOptionHelp(const char *whenAbsent);
// The help line of an optional PLUGIN argument whose default is the named plug-in.
COptionHelp PluginOptionHelp(const char *defaultName);

struct CRunOptions {
  uint32_t mRateHz = kDefaultServiceRateHz;
  std::optional<uint32_t> mDurationMs; // none: until interrupted
};

// A count of milliseconds in decimal, as --duration takes it.
bool ParseMilliseconds(const std::string &text, uint32_t *out);

// Takes --rate HZ and --duration MS out of args (the rest stay in order).
// False, with a message in outError, on a bad value.
bool ParseRunOptions(std::vector<std::string> &args, CRunOptions *outOptions, std::string *outError);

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
// The dotted quad of an address in network order.
std::string IPv4Text(uint32_t address);

} // namespace corvala
