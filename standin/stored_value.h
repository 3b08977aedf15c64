// A Value the host owns, with its own string block when it holds text.
#pragma once

#include "host/corvala.h"

#include <memory>
#include <string>

namespace corvala {

// A string block: the host's 8-byte header (a tag and the text length), then
// the NUL-terminated text. u.str points at the header.
std::unique_ptr<char[]> MakeStringBlock(const char *text);
bool IsStringBlock(const char *block);

class CStoredValue {
public:
  CStoredValue() : mValue{} {}
  static CStoredValue Int(int32_t v);
  static CStoredValue Bool(bool v);
  static CStoredValue Float(float v);
  static CStoredValue Text(const char *text); // null keeps u.str null
  // From a definition string's type and initial value field.
  static CStoredValue FromField(const std::string &type, const std::string &field);

  // Deep copy: a string Value gets a block of its own.
  void Assign(const Value &v);
  CStoredValue Copy() const;

  const Value &Get() const { return mValue; }
  Value *Ptr() { return &mValue; }
  bool IsString() const { return mValue.type == kValueTypeString; }
  bool HasText() const { return IsString() && mValue.u.str != nullptr; }
  std::string Text() const; // "" when there is none
  int32_t Int() const { return mValue.u.ival; }
  float Float() const { return mValue.u.fval; }
  std::string Describe() const; // for people: 12, 60.0, on, "text"

private:
  Value mValue;
  std::unique_ptr<char[]> mBlock;
};

} // namespace corvala
