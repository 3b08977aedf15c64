/*
 * Builds string blocks (tag, length, then NUL-terminated text) and CStoredValue, which pairs a
 * Value with a block it owns, so u.str stays valid as long as the value. The factories set the
 * type and payload, and FromField maps a definition field to one of them. Assign and Copy give a
 * string a new block of its own, and Describe formats the value for people.
 */
#include "standin/stored_value.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvala {

namespace {
constexpr char kBlockTag[4] = {'C', 'v', 'S', 't'};
}

std::unique_ptr<char[]> MakeStringBlock(const char *text) {
  if (text == nullptr) text = "";
  uint32_t length = uint32_t(std::strlen(text));
  // The header, the text and its NUL: "ab" takes kStringValueHeaderSize + 3 bytes. The length is
  // stored in native byte order.
  auto block = std::make_unique<char[]>(kStringValueHeaderSize + length + 1);
  std::memcpy(block.get(), kBlockTag, 4);
  std::memcpy(block.get() + 4, &length, 4);
  std::memcpy(block.get() + kStringValueHeaderSize, text, length + 1);
  return block;
}

// Only the tag is compared; the length and text are not checked.
bool IsStringBlock(const char *block) { return block != nullptr && std::memcmp(block, kBlockTag, 4) == 0; }

CStoredValue CStoredValue::Int(int32_t v) {
  CStoredValue s;
  s.mValue.type = kValueTypeInt;
  s.mValue.u.ival = v;
  return s;
}

CStoredValue CStoredValue::Bool(bool v) {
  CStoredValue s;
  s.mValue.type = kValueTypeBool;
  s.mValue.u.ival = v ? 1 : 0;
  return s;
}

CStoredValue CStoredValue::Float(float v) {
  CStoredValue s;
  s.mValue.type = kValueTypeFloat;
  s.mValue.u.fval = v;
  return s;
}

CStoredValue CStoredValue::Text(const char *text) {
  CStoredValue s;
  s.mValue.type = kValueTypeString;
  if (text != nullptr) {
    s.mBlock = MakeStringBlock(text);
    // u.str points at the header; readers skip kStringValueHeaderSize to reach the text.
    s.mValue.u.str = s.mBlock.get();
  }
  return s;
}

CStoredValue CStoredValue::FromField(const std::string &type, const std::string &field) {
  if (type == "string") return Text(field.c_str());
  // strtof and strtol read a leading number, and text they cannot parse gives 0; for bool any
  // non-zero number, such as "2", is on.
  if (type == "float") return Float(std::strtof(field.c_str(), nullptr));
  if (type == "bool") return Bool(std::strtol(field.c_str(), nullptr, 10) != 0);
  // Any other type name, known or not, is read as an int.
  return Int(int32_t(std::strtol(field.c_str(), nullptr, 10)));
}

void CStoredValue::Assign(const Value &v) {
  if (v.type == kValueTypeString) {
    // The copy is made before *this is replaced, so text taken from this object's own block is
    // read before that block is freed.
    const char *text = v.u.str != nullptr ? v.u.str + kStringValueHeaderSize : nullptr;
    *this = Text(text);
    return;
  }
  mBlock.reset();
  mValue = v;
}

CStoredValue CStoredValue::Copy() const {
  CStoredValue s;
  s.Assign(mValue);
  return s;
}

std::string CStoredValue::Text() const {
  if (!HasText()) return {};
  return mValue.u.str + kStringValueHeaderSize;
}

std::string CStoredValue::Describe() const {
  char buf[32];
  switch (mValue.type) {
  case kValueTypeString: {
    if (!HasText()) return "(no text)";
    // Appended rather than "\"" + Text(): gcc 12 at -O3 warns falsely
    // (-Wrestrict) on prepending a literal to a temporary string.
    std::string quoted(1, '"');
    quoted += Text();
    quoted += '"';
    return quoted;
  }
  case kValueTypeBool:
    return mValue.u.ival != 0 ? "on" : "off";
  case kValueTypeFloat:
    // One decimal place: 60 prints as "60.0".
    std::snprintf(buf, sizeof buf, "%.1f", double(mValue.u.fval));
    return buf;
  case kValueTypeNone:
    return "(none)";
  default:
    // Int values, and any type not named above, print the integer member.
    return std::to_string(mValue.u.ival);
  }
}

} // namespace corvala
