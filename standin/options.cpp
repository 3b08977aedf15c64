// Option parsing for the corvala commands; see options.h.
#include "standin/options.h"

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

bool ParseNumber(const std::string &text, uint32_t low, uint32_t high, uint32_t *out) {
  if (text.empty() || text[0] == '-') return false;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  *out = uint32_t(v);
  return true;
}

// Decimal digits only (no sign, blank or base prefix), at most high.
bool ParseDigits(const std::string &text, uint32_t high, uint32_t *out) {
  if (text.empty()) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
    if (v > high) return false;
  }
  *out = v;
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

bool ParseMilliseconds(const std::string &text, uint32_t *out) { return ParseNumber(text, 0, 0x7FFFFFFF, out); }

bool ParseRunOptions(std::vector<std::string> &args, CRunOptions *outOptions, std::string *outError) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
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
  args = std::move(rest);
  return true;
}

bool TakeFlag(std::vector<std::string> &args, const std::string &name) {
  const auto end = std::remove(args.begin(), args.end(), name);
  const bool found = end != args.end();
  args.erase(end, args.end());
  return found;
}

std::optional<std::string> TakeOption(std::vector<std::string> &args, const std::string &name, std::string *outError) {
  std::optional<std::string> value;
  for (size_t i = 0; i < args.size();) {
    if (args[i] != name) {
      ++i;
      continue;
    }
    if (i + 1 >= args.size()) {
      *outError = name + " needs a value";
      args.erase(args.begin() + ptrdiff_t(i));
      return std::nullopt;
    }
    value = args[i + 1]; // the last one given wins
    args.erase(args.begin() + ptrdiff_t(i), args.begin() + ptrdiff_t(i) + 2);
  }
  return value;
}

bool ParseUniverse(const std::string &text, uint16_t *out, std::string *outError) {
  uint32_t net = 0, sub = 0, uni = 0;
  bool ok = false;
  const size_t first = text.find(':');
  if (first == std::string::npos) {
    ok = ParseDigits(text, 32767, &uni);
  } else {
    const size_t second = text.find(':', first + 1);
    ok = second != std::string::npos && text.find(':', second + 1) == std::string::npos &&
         ParseDigits(text.substr(0, first), 127, &net) &&
         ParseDigits(text.substr(first + 1, second - first - 1), 15, &sub) &&
         ParseDigits(text.substr(second + 1), 15, &uni);
  }
  if (!ok) {
    *outError = "--universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '" + text + "'";
    return false;
  }
  *out = uint16_t(net << 8 | sub << 4 | uni);
  return true;
}

std::string PortAddressText(uint16_t portAddress) {
  return std::to_string(portAddress >> 8) + ":" + std::to_string((portAddress >> 4) & 0x0F) + ":" +
         std::to_string(portAddress & 0x0F);
}

bool IsIPv4Address(const std::string &text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

} // namespace corvala
