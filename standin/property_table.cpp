/*
 * Reads the property definition text into separate input and output tables, and answers lookups by
 * their one-based index. ParsePropertyDefinitions walks CR-ended records, splits each on TAB runs,
 * and checks the kind, the first seven fields, a four-character id unique across both kinds, and
 * the type. Each good record is appended to its kind's list, with an index and a numeric code
 * taken from its id. The first bad record stops the parse with no table.
 */
#include "standin/property_table.h"

#include <set>

namespace corvala {

bool CPropertyDef::IsTrigger() const {
  std::string_view d = mDisplay;
  while (!d.empty()) {
    size_t comma = d.find(',');
    // Only a whole comma-separated word matches: "hide,trig" is true on the second pass, "trigger"
    // is not.
    if (d.substr(0, comma) == "trig") return true;
    if (comma == std::string_view::npos) break;
    d.remove_prefix(comma + 1);
  }
  return false;
}

const CPropertyDef *CPropertyTable::Find(CPropertyKind kind, uint16_t index1) const {
  const auto &list = kind == CPropertyKind::kInput ? mInputs : mOutputs;
  // The index is one-based, so 0 and anything past the list return null, and 1 maps to the first
  // entry.
  if (index1 == 0 || index1 > list.size()) return nullptr;
  return &list[index1 - 1];
}

namespace {

// A trailing TAB run means an empty last field: the initial value may be empty.
std::vector<std::string> SplitFields(std::string_view record) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (true) {
    size_t tab = record.find('\t', pos);
    fields.emplace_back(record.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
    if (tab == std::string_view::npos) break;
    // Skipping the whole TAB run means "a\t\tb" gives two fields, not an empty one between them. A
    // record that ends in TABs gets one empty last field.
    pos = record.find_first_not_of('\t', tab);
    if (pos == std::string_view::npos) {
      fields.emplace_back();
      break;
    }
  }
  return fields;
}

// Always returns false; a null outError just drops the message.
bool Fail(std::string *outError, size_t record, const std::string &why) {
  if (outError != nullptr) *outError = "record " + std::to_string(record) + ": " + why;
  return false;
}

} // namespace

std::optional<CPropertyTable> ParsePropertyDefinitions(std::string_view text, std::string *outError) {
  CPropertyTable table;
  std::set<std::string> ids;
  size_t recordNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    ++recordNumber;
    // Every record, including the last, must end in CR; empty text yields an empty table.
    size_t cr = text.find('\r', pos);
    if (cr == std::string_view::npos) {
      Fail(outError, recordNumber, "not ended by a carriage return");
      return std::nullopt;
    }
    std::vector<std::string> f = SplitFields(text.substr(pos, cr - pos));
    pos = cr + 1;
    // Only the first seven fields must be non-empty, since the eighth is the initial value, which
    // may be empty.
    if (f.size() < 8) {
      Fail(outError, recordNumber, "has " + std::to_string(f.size()) + " fields, needs 8");
      return std::nullopt;
    }
    for (size_t i = 0; i < 7; ++i) {
      if (f[i].empty()) {
        Fail(outError, recordNumber, "field " + std::to_string(i + 1) + " is empty");
        return std::nullopt;
      }
    }
    CPropertyDef def;
    if (f[0] == "INPROP") {
      def.mKind = CPropertyKind::kInput;
    } else if (f[0] == "OUTPROP") {
      def.mKind = CPropertyKind::kOutput;
    } else {
      Fail(outError, recordNumber, "unknown kind \"" + f[0] + "\"");
      return std::nullopt;
    }
    if (f[2].size() != 4) {
      Fail(outError, recordNumber, "id \"" + f[2] + "\" is not four characters");
      return std::nullopt;
    }
    // One id set serves both kinds, so an INPROP and an OUTPROP sharing an id also fail.
    if (!ids.insert(f[2]).second) {
      Fail(outError, recordNumber, "id \"" + f[2] + "\" is used twice");
      return std::nullopt;
    }
    if (f[3] != "int" && f[3] != "float" && f[3] != "string" && f[3] != "bool") {
      Fail(outError, recordNumber, "unknown data type \"" + f[3] + "\"");
      return std::nullopt;
    }
    def.mName = f[1];
    def.mId = f[2];
    def.mCode = 0;
    // Bytes pack first-highest: "abcd" becomes 0x61626364.
    for (unsigned char c : def.mId) def.mCode = (def.mCode << 8) | c;
    def.mType = f[3];
    def.mDisplay = f[4];
    def.mMinimum = f[5];
    def.mMaximum = f[6];
    def.mInitial = f[7];
    def.mExtra.assign(f.begin() + 8, f.end());
    auto &list = def.mKind == CPropertyKind::kInput ? table.mInputs : table.mOutputs;
    // Numbering is per kind: the third INPROP gets 3 however many OUTPROPs come between.
    def.mIndex1 = uint16_t(list.size() + 1);
    list.push_back(std::move(def));
  }
  return table;
}

} // namespace corvala
