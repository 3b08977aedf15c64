// Universe lists and Port-Address rewrites; see universe_map.h.
#include "cli/capture/universe_map.h"

#include "artnet/port_address.h"

namespace corvala {

namespace {

bool ParsePortAddress(const std::string &text, uint16_t *out) {
  return artnet_port_address_parse(text.data(), text.size(), out) != 0;
}

// "A" or "A-B" with A <= B.
bool ParseRange(const std::string &text, uint16_t *first, uint16_t *last) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!ParsePortAddress(text, first)) return false;
    *last = *first;
    return true;
  }
  // A reversed range such as "5-2" is rejected by the final comparison.
  return ParsePortAddress(text.substr(0, dash), first) && ParsePortAddress(text.substr(dash + 1), last) &&
         *first <= *last;
}

// Splits at every comma and keeps empty pieces. "1,,2" and "1," each yield an empty item, which
// ParseRange then judges.
std::vector<std::string> Items(const std::string &text) {
  std::vector<std::string> items;
  size_t at = 0;
  for (size_t comma; (comma = text.find(',', at)) != std::string::npos; at = comma + 1)
    items.push_back(text.substr(at, comma - at));
  items.push_back(text.substr(at));
  return items;
}

} // namespace

bool CUniverseSet::Parse(const std::string &text, std::string *outError) {
  // Clears any earlier list. After a successful Parse, Has answers from the bits alone.
  mSet.reset();
  mAll = false;
  for (const std::string &item : Items(text)) {
    uint16_t first = 0, last = 0;
    if (!ParseRange(item, &first, &last)) {
      *outError = "--universe wants Port-Addresses and ranges (0 to 32767 or NET:SUB:UNI), such as "
                  "0-15,300,1:2:12, not '" + text + "'";
      return false;
    }
    // The counter is wider than uint16_t, so a range ending at the top value still terminates.
    for (uint32_t pa = first; pa <= last; ++pa) mSet.set(pa);
  }
  return true;
}

bool CUniverseMap::Parse(const std::string &text, std::string *outError) {
  mRules.clear();
  for (const std::string &item : Items(text)) {
    const size_t eq = item.find('=');
    CRule rule{};
    // The target range must fit under the maximum Port-Address. For example, 0-15=32760 would
    // reach 32775 and is rejected.
    if (eq == std::string::npos || !ParseRange(item.substr(0, eq), &rule.mFirst, &rule.mLast) ||
        !ParsePortAddress(item.substr(eq + 1), &rule.mTo) ||
        uint32_t(rule.mTo) + (rule.mLast - rule.mFirst) > ARTNET_MAX_PORT_ADDRESS) {
      *outError = "--universe-map wants FROM=TO pairs of Port-Addresses (0 to 32767 or NET:SUB:UNI; FROM may be "
                  "a range), such as 1=301,0-15=100, not '" + item + "'";
      return false;
    }
    mRules.push_back(rule);
  }
  return true;
}

uint16_t CUniverseMap::Apply(uint16_t portAddress) const {
  // Scans from the last rule back, so later rules win. With 0-15=100,1=301, Apply(1) gives 301 and
  // Apply(2) gives 102.
  for (auto rule = mRules.rbegin(); rule != mRules.rend(); ++rule)
    if (portAddress >= rule->mFirst && portAddress <= rule->mLast)
      return uint16_t(rule->mTo + (portAddress - rule->mFirst));
  return portAddress;
}

} // namespace corvala
