// Option parsing for the corvala commands; see options.h.
#include "cli/options.h"

#include "artnet/port_address.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstdlib>

namespace corvala {

namespace {

// A leading '-' is rejected because strtoull would accept it and negate the value. Trailing text
// such as "15ms" fails the end check. An overflow returns ULLONG_MAX, which is above any bound
// given here.
bool ParseNumber(const std::string &text, uint32_t low, uint32_t high, uint32_t *out) {
  if (text.empty() || text[0] == '-') return false;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  *out = uint32_t(v);
  return true;
}

} // namespace

// The help text is built from the rate constants, so it stays in step with them.
COptionHelp RateOptionHelp() {
  return {"--rate HZ", "service messages per second, 1 to " + std::to_string(kMaxServiceRateHz) + " (default " +
                           std::to_string(kDefaultServiceRateHz) + ")"};
}

COptionHelp DurationOptionHelp(const char *whenAbsent) {
  return {"--duration MS", std::string("how long to run, in milliseconds (default: ") + whenAbsent + ")"};
}

COptionHelp IntfOptionHelp(const char *use) {
  return {"--intf ADDR",
          std::string("the IPv4 address of the interface to ") + use + " (default: the first usable one)"};
}

COptionHelp UniverseOptionHelp(const char *use) {
  return {"--universe U", std::string("the universe to ") + use +
                              ": a Port-Address 0 to 32767, or NET:SUB:UNI such as 1:2:12 (default 0)"};
}

COptionHelp PluginOptionHelp(const char *defaultName) {
  return {"PLUGIN", std::string("the plug-in file, or the name of an installed one (default: ") + defaultName + ")"};
}

// The upper bound of 0x7FFFFFFF ms, about 24.8 days, keeps the value in the positive int32 range.
bool ParseMilliseconds(const std::string &text, uint32_t *out) { return ParseNumber(text, 0, 0x7FFFFFFF, out); }

// A rate of 0 is refused because the lower bound is 1.
bool ParseRate(const std::string &text, uint32_t *out) { return ParseNumber(text, 1, kMaxServiceRateHz, out); }

bool ParseUniverse(const std::string &text, uint16_t *out, std::string *outError) {
  if (artnet_port_address_parse(text.data(), text.size(), out)) return true;
  *outError = "--universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '" + text + "'";
  return false;
}

// inet_pton returns 1 only when the whole text is a dotted-quad IPv4 address.
bool IsIPv4Address(const std::string &text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

} // namespace corvala
