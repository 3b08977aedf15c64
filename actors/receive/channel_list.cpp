/*
 * Turns the channels text into a sorted list by marking channels 1..512 in a flag table while
 * scanning numbers and their separators, then collecting the marked channels in order, so
 * duplicates and overlapping ranges collapse without extra work.
 */
#include "actors/receive/channel_list.h"

#include <algorithm>

namespace {

// Numbers saturate here: however many digits follow, they stay out of range
// instead of wrapping back into it.
constexpr uint32_t kTooLarge = kMaxChannel + 1;

bool IsSeparator(char c) { return c == '\0' || c == '\t' || c == ' ' || c == ',' || c == '-'; }

} // namespace

std::vector<uint32_t> ParseChannelList(const char *inText) {
  bool wanted[kMaxChannel + 1] = {};
  auto addRange = [&](uint32_t a, uint32_t b) {
    uint32_t lo = std::max<uint32_t>(std::min(a, b), 1);
    uint32_t hi = std::min(std::max(a, b), kMaxChannel);
    for (uint32_t c = lo; c <= hi; ++c) wanted[c] = true;
  };

  const char *p = inText != nullptr ? inText : "";
  bool rangeOpen = false;
  uint32_t rangeStart = 0;
  for (;;) {
    uint32_t number = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
      digits = true;
      number = std::min(number * 10 + uint32_t(*p - '0'), kTooLarge);
    }
    const char separator = *p;
    if (!IsSeparator(separator)) break;
    // Example "10-12,15,17": 10 followed by '-' opens a range, 12 followed by ',' closes it as
    // 10..12, then 15 and 17 stand alone. "12-10" is put in order by addRange, a trailing "5-"
    // keeps 5 alone, "0" adds nothing because lo is raised to 1, and "600" saturates to 513 and
    // also adds nothing.
    if (digits && rangeOpen) {
      addRange(rangeStart, number);
      rangeOpen = false;
    } else if (digits && separator == '-') {
      rangeOpen = true;
      rangeStart = number;
    } else if (digits) {
      addRange(number, number);
    } else if (rangeOpen) {
      addRange(rangeStart, rangeStart);
      rangeOpen = false;
    }
    if (separator == '\0') break;
    ++p;
  }

  std::vector<uint32_t> list;
  for (uint32_t c = 1; c <= kMaxChannel; ++c) {
    if (wanted[c]) list.push_back(c);
  }
  return list;
}
