// The property definition string read into a table: one record per property,
// ended by CR, fields separated by runs of TABs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvala {

enum class CPropertyKind : uint8_t { kInput = 1, kOutput = 2 };

struct CPropertyDef {
  CPropertyKind mKind;
  uint16_t mIndex1; // counted separately for inputs and outputs
  std::string mName;
  std::string mId;      // four characters
  uint32_t mCode;       // mId as a four-character code
  std::string mType;    // int, float, string or bool
  std::string mDisplay; // comma-separated words
  std::string mMinimum; // "*" for none
  std::string mMaximum;
  std::string mInitial;            // may be empty
  std::vector<std::string> mExtra; // fields after the initial value, as written

  bool IsTrigger() const;
  bool operator==(const CPropertyDef &) const = default;
};

struct CPropertyTable {
  std::vector<CPropertyDef> mInputs;
  std::vector<CPropertyDef> mOutputs;

  const CPropertyDef *Find(CPropertyKind kind, uint16_t index1) const;
};

// Parses the whole string. On a malformed string returns nothing and says why
// in outError (record number and reason).
std::optional<CPropertyTable> ParsePropertyDefinitions(std::string_view text, std::string *outError);

} // namespace corvala
