// Option parsing for the corvala commands; see options.h.
#include "standin/options.h"

#include "artnet/port_address.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cstdlib>

namespace corvala {

namespace {

// Decimal only, within [low, high]. A leading '-' is refused because strtoull would wrap it to a
// huge value, and trailing text such as "50hz" fails the end check. An overflowing number comes
// back as the maximum and fails the range check, so the value is narrowed only once it fits.
bool ParseNumber(const std::string &text, uint32_t low, uint32_t high, uint32_t *out) {
  if (text.empty() || text[0] == '-') return false;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  *out = uint32_t(v);
  return true;
}

} // namespace

COptionHelp RateOptionHelp() {
  return {"--rate HZ", "service messages per second, 1 to " + std::to_string(kMaxServiceRateHz) + " (default " +
                           std::to_string(kDefaultServiceRateHz) + ")"};
}

COptionHelp DurationOptionHelp(const char *whenAbsent) {
  return {"--duration MS", std::string("how long to run, in milliseconds (default: ") + whenAbsent + ")"};
}

COptionHelp PluginOptionHelp(const char *defaultName) {
  return {"PLUGIN", std::string("the plug-in file, or the name of an installed one (default: ") + defaultName + ")"};
}

// 0x7FFFFFFF is the largest signed 32-bit value, the ceiling on a duration.
bool ParseMilliseconds(const std::string &text, uint32_t *out) { return ParseNumber(text, 0, 0x7FFFFFFF, out); }

bool ParseRunOptions(std::vector<std::string> &args, CRunOptions *outOptions, std::string *outError) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Anything else goes to rest in order, and a repeated --rate or --duration overwrites the
    // earlier one. For example, ["a", "--rate", "50", "b"] sets 50 Hz and leaves ["a", "b"].
    if (a != "--rate" && a != "--duration") {
      rest.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      *outError = a + " needs a value";
      return false;
    }
    const std::string &v = args[++i];
    uint32_t n = 0;
    if (a == "--rate") {
      if (!ParseNumber(v, 1, kMaxServiceRateHz, &n)) {
        *outError = "--rate wants 1 to " + std::to_string(kMaxServiceRateHz) + " Hz, not '" + v + "'";
        return false;
      }
      outOptions->mRateHz = n;
    } else {
      if (!ParseMilliseconds(v, &n)) {
        *outError = "--duration wants milliseconds, not '" + v + "'";
        return false;
      }
      outOptions->mDurationMs = n;
    }
  }
  // args is replaced only on success; an error returns with args as given.
  args = std::move(rest);
  return true;
}

bool TakeFlag(std::vector<std::string> &args, const std::string &name) {
  // std::remove keeps the other arguments in their order and moves every match to the end.
  const auto end = std::remove(args.begin(), args.end(), name);
  const bool found = end != args.end();
  args.erase(end, args.end());
  return found;
}

std::optional<std::string> TakeOption(std::vector<std::string> &args, const std::string &name, std::string *outError) {
  std::optional<std::string> value;
  // i only advances past non-matches, since erasing shifts the next argument into place.
  for (size_t i = 0; i < args.size();) {
    if (args[i] != name) {
      ++i;
      continue;
    }
    if (i + 1 >= args.size()) {
      *outError = name + " needs a value";
      // The dangling NAME is dropped and nothing is returned, even if an earlier NAME VALUE pair
      // had given a value.
      args.erase(args.begin() + ptrdiff_t(i));
      return std::nullopt;
    }
    value = args[i + 1]; // the last one given wins
    args.erase(args.begin() + ptrdiff_t(i), args.begin() + ptrdiff_t(i) + 2);
  }
  return value;
}

bool ParseUniverse(const std::string &text, uint16_t *out, std::string *outError) {
  if (artnet_port_address_parse(text.data(), text.size(), out)) return true;
  *outError = "--universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '" + text + "'";
  return false;
}

std::string PortAddressText(uint16_t portAddress) {
  char text[ARTNET_PORT_ADDRESS_TEXT_SIZE];
  artnet_port_address_text(portAddress, text);
  return text;
}

bool IsIPv4Address(const std::string &text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

std::string IPv4Text(uint32_t address) {
  // Zero-filled so that a failed conversion yields an empty string.
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

} // namespace corvala
