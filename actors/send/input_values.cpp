/*
 * Parses the sender's input values: hexadecimal DMX text into bytes, dotted-quad addresses, the
 * node-name input into a destination kind, a frequency into a send period, and a switch value into
 * a bool. DecodeHexPairs uses an SSE2 path for eight bytes at a time where it is available and a
 * table lookup for the rest; ClassifyDestination relies on IsSubscribersValue and ParseDottedQuad.
 */
#include "actors/send/input_values.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

#if defined(__SSE2__)
// Sixteen hex digits to eight bytes; false when any of the sixteen is not a
// hex digit. Bytes from 0x80 up compare as negative and fail both ranges.
bool DecodeSixteenDigits(const char *inText, uint8_t outBytes[8]) {
  const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(inText));
  const __m128i folded = _mm_or_si128(chars, _mm_set1_epi8(0x20)); // 'A'..'F' to 'a'..'f'
  const __m128i isDigit =
      _mm_and_si128(_mm_cmpgt_epi8(chars, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(chars, _mm_set1_epi8('9' + 1)));
  const __m128i isLetter =
      _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(folded, _mm_set1_epi8('f' + 1)));
  if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF) return false;
  // The low four bits of '0'..'9' are the digit itself; for letters they are 1..6 whatever the
  // case, and adding 9 gives 10..15. Example: 'f' is 0x66, giving 6 + 9 = 15.
  const __m128i nybbles =
      _mm_add_epi8(_mm_and_si128(chars, _mm_set1_epi8(0x0F)), _mm_and_si128(isLetter, _mm_set1_epi8(9)));
  // Each 16-bit lane holds a pair, its first digit in the low byte.
  const __m128i high = _mm_slli_epi16(_mm_and_si128(nybbles, _mm_set1_epi16(0x00FF)), 4);
  // Each lane's first digit becomes the high nybble and the second digit the low nybble, so "3f"
  // gives 0x3F. Every lane stays at or below 255, so the saturating pack copies the bytes
  // unchanged.
  const __m128i bytes = _mm_or_si128(high, _mm_srli_epi16(nybbles, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(outBytes), _mm_packus_epi16(bytes, bytes));
  return true;
}
#endif

} // namespace

// Returns how many pairs were decoded before the first pair that is not hex, or inPairs when all
// of them decode. inText must hold 2 × inPairs readable characters, and the SSE2 path reads them
// sixteen at a time.
size_t DecodeHexPairs(const char *inText, size_t inPairs, uint8_t *outBytes) {
  size_t i = 0;
#if defined(__SSE2__)
  // Eight pairs at a time; a block with a bad digit is left to the loop
  // below, which finds the exact pair.
  for (; i + 8 <= inPairs; i += 8)
    if (!DecodeSixteenDigits(inText + 2 * i, outBytes + i)) break;
#endif
  const auto &nybbles = input_values_detail::kNybbles;
  for (; i < inPairs; ++i) {
    const int high = nybbles[uint8_t(inText[2 * i])];
    const int low = nybbles[uint8_t(inText[2 * i + 1])];
    if ((high | low) < 0) return i;
    outBytes[i] = uint8_t((high << 4) | low);
  }
  return inPairs;
}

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

CDestination ClassifyDestination(const char *inNodeName) {
  CDestination destination{};
  if (inNodeName == nullptr || inNodeName[0] == '\0') return destination;
  // The subscribers value is checked before the address form, and any other text counts as a node
  // name.
  if (IsSubscribersValue(inNodeName)) {
    destination.mKind = CDestination::kSubscribers;
    return destination;
  }
  destination.mKind =
      ParseDottedQuad(inNodeName, destination.mAddress) ? CDestination::kAddress : CDestination::kNamedNode;
  return destination;
}

uint32_t UpdatePeriodMs(float inFrequency) {
  // NaN fails every comparison, so it lands here too.
  if (!(inFrequency > 0.0f) || std::isinf(inFrequency)) return 0;
  // The period is truncated to whole milliseconds: 40 Hz gives 25 and 3 Hz gives 333. Very low
  // frequencies saturate at the largest uint32_t instead of overflowing the conversion.
  double period = 1000.0 / double(inFrequency);
  constexpr double kLargest = double(std::numeric_limits<uint32_t>::max());
  if (period >= kLargest) return std::numeric_limits<uint32_t>::max();
  return uint32_t(period);
}

bool IsSubscribersValue(const char *inNodeName) {
  return inNodeName != nullptr && std::strcmp(inNodeName, kSubscribersValue) == 0;
}

// Both bool and int values read ival, a float counts as on when it is not zero, and null or any
// other type counts as off.
bool SwitchIsOn(const Value *inValue) {
  if (inValue == nullptr) return false;
  switch (inValue->type) {
  case kValueTypeBool:
  case kValueTypeInt:
    return inValue->u.ival != 0;
  case kValueTypeFloat:
    return inValue->u.fval != 0.0f;
  default:
    return false;
  }
}
