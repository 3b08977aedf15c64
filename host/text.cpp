/*
 * Bounded text copies and access to the text inside host string Values.
 */
#include "host/text.h"

#include <cstring>

size_t CopyText(char *outText, size_t capacity, const char *inText) {
  if (outText == nullptr || capacity == 0) return 0;
  size_t n = 0;
  if (inText != nullptr) {
    while (n + 1 < capacity && inText[n] != '\0') ++n;
    // With capacity 4 and "hello", n stops at 3: "hel" is copied and the NUL goes to index 3.
    std::memcpy(outText, inText, n);
  }
  outText[n] = '\0';
  return n;
}

const char *StringValueText(const Value *inValue) {
  if (inValue == nullptr || inValue->u.str == nullptr) return nullptr;
  // The characters start kStringValueHeaderSize bytes into the host's storage.
  return inValue->u.str + kStringValueHeaderSize;
}

const char *TextOf(const Value *inValue) {
  if (inValue == nullptr || inValue->type != kValueTypeString) return nullptr;
  return StringValueText(inValue);
}

void ClearValue(Value *ioValue) {
  if (ioValue == nullptr) return;
  *ioValue = Value{};
  ioValue->type = kValueTypeNone;
}
