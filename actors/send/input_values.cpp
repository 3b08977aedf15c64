#include "actors/send/input_values.h"

#include <cmath>
#include <limits>

bool HexCharToNybble(char c, uint8_t *outNybble) {
  if (c >= '0' && c <= '9') {
    *outNybble = uint8_t(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    *outNybble = uint8_t(c - 'a' + 10);
  } else if (c >= 'A' && c <= 'F') {
    *outNybble = uint8_t(c - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

uint32_t IsValidNumericIPAddress(const char *inString, bool *outMoreData) {
  bool moreData = false;
  if (outMoreData) *outMoreData = false;
  if (inString == nullptr || inString[0] == '\0') return 0;

  const char *p = inString;
  uint32_t groups = 0;
  uint32_t values[4] = {};
  while (groups < 4) {
    uint32_t value = 0;
    int digits = 0;
    while (digits < 3 && IsDigit(*p)) {
      value = value * 10 + uint32_t(*p - '0');
      ++digits;
      ++p;
    }
    if (digits > 0) values[groups++] = value;
    if (*p != '.') break;
    ++p;
    if (*p == '\0') break;
  }
  if (groups != 4) return 0;
  for (uint32_t v : values)
    if (v > 255) return 0;
  moreData = *p != '\0';
  if (outMoreData) *outMoreData = moreData;
  return uint32_t(p - inString);
}

bool ParseDottedQuad(const char *inText, uint8_t outAddress[4]) {
  if (inText == nullptr) return false;
  const char *p = inText;
  uint8_t bytes[4];
  for (int group = 0; group < 4; ++group) {
    if (group > 0 && *p++ != '.') return false;
    uint32_t value = 0;
    int digits = 0;
    while (IsDigit(*p)) {
      if (++digits > 3) return false;
      value = value * 10 + uint32_t(*p++ - '0');
    }
    if (digits == 0 || value > 255) return false;
    bytes[group] = uint8_t(value);
  }
  if (*p != '\0') return false;
  for (int i = 0; i < 4; ++i) outAddress[i] = bytes[i];
  return true;
}

uint32_t UpdatePeriodMs(float inFrequency) {
  // NaN fails every comparison, so it lands here too.
  if (!(inFrequency > 0.0f) || std::isinf(inFrequency)) return 0;
  double period = 1000.0 / double(inFrequency);
  constexpr double kLargest = double(std::numeric_limits<uint32_t>::max());
  if (period >= kLargest) return std::numeric_limits<uint32_t>::max();
  return uint32_t(period);
}
