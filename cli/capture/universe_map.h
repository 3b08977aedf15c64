// The universes record keeps (--universe 0-15,300,1:2:12) and the
// Port-Addresses play rewrites (--universe-map 1=301,0-15=100). Each
// Port-Address is a decimal 0..32767 or NET:SUB:UNI.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace corvala {

// A set of Port-Addresses; an empty text is every one.
class CUniverseSet {
public:
  // False, with the message, on a bad list.
  bool Parse(const std::string &text, std::string *outError);
  bool Has(uint16_t portAddress) const { return mAll || (portAddress < mSet.size() && mSet[portAddress]); }

private:
  std::bitset<32768> mSet;
  bool mAll = true;
};

// Port-Address rewrites: A=B moves A to B; A1-A2=B moves the range to B
// onwards. The last rule that names a Port-Address wins; the rest stay.
class CUniverseMap {
public:
  bool Parse(const std::string &text, std::string *outError);
  uint16_t Apply(uint16_t portAddress) const;

private:
  struct CRule {
    uint16_t mFirst, mLast, mTo;
  };
  std::vector<CRule> mRules;
};

} // namespace corvala
