// The options of the corvala commands: their values, and the help lines of
// the shared ones (arguments.h takes them out of a command's arguments).
#pragma once

#include "cli/views/text.h"
#include "standin/service_loop.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvala {

// One line of a command's help: an argument or option and what it does.
struct COptionHelp {
  std::string mTerm; // e.g. "--rate HZ"
  std::string mText;
};

// The help lines of --rate and --duration.
COptionHelp RateOptionHelp();
COptionHelp DurationOptionHelp(const char *whenAbsent);
// The help line of --intf, for the interface "to <use>" (such as "listen on").
COptionHelp IntfOptionHelp(const char *use);
// The help line of --universe, for the universe "to <use>" (such as "send").
COptionHelp UniverseOptionHelp(const char *use);
// The help line of an optional PLUGIN argument whose default is the named plug-in.
COptionHelp PluginOptionHelp(const char *defaultName);

struct CRunOptions {
  uint32_t mRateHz = kDefaultServiceRateHz;
  std::optional<uint32_t> mDurationMs; // none: until interrupted
};

// A count of milliseconds in decimal, as --duration takes it.
bool ParseMilliseconds(const std::string &text, uint32_t *out);

// A service rate in Hz, 1 to kMaxServiceRateHz, as --rate takes it.
bool ParseRate(const std::string &text, uint32_t *out);

// The value of --universe: a 15-bit Art-Net Port-Address, either one decimal
// number 0..32767 or NET:SUB:UNI (0..127, 0..15, 0..15; "1:2:12" is 300).
// False, with a message in outError, on anything else.
bool ParseUniverse(const std::string &text, uint16_t *out, std::string *outError);
// A dotted-quad IPv4 address such as 10.0.0.1.
bool IsIPv4Address(const std::string &text);

} // namespace corvala
