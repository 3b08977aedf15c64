/*
 * Builds a four-character output id from "ot" and two characters that encode the output's index1:
 * decimal digits, then capital pairs, then small pairs, each pair block holding 26 × 26 ids.
 */
#include "actors/receive/output_ids.h"

#include "actors/receive/actor.h"
#include "host/assertion.h"

namespace {
constexpr int32_t kTwoCharMax = 26 * 26;
constexpr int32_t kFirstCapital = 100;
constexpr int32_t kFirstSmall = kFirstCapital + kTwoCharMax;
} // namespace

uint32_t ChannelOutputId(CorvalaParameters *ip, int32_t inIndex) {
  CORV_CHECK(ip, inIndex >= 0 && inIndex < kTwoCharMax * 2, kActorName);
  uint8_t first = 0;
  uint8_t second = 0;
  if (inIndex >= 0 && inIndex < kFirstCapital) {
    first = uint8_t('0' + inIndex / 10);
    second = uint8_t('0' + inIndex % 10);
  } else if (inIndex >= kFirstCapital && inIndex < kFirstSmall) {
    first = uint8_t('A' + (inIndex - kFirstCapital) / 26);
    second = uint8_t('A' + (inIndex - kFirstCapital) % 26);
  } else if (inIndex >= kFirstSmall && inIndex < kFirstSmall + kTwoCharMax) {
    first = uint8_t('a' + (inIndex - kFirstSmall) / 26);
    second = uint8_t('a' + (inIndex - kFirstSmall) % 26);
  } else {
    ReportAssertion(ip, "false", kActorName, __LINE__);
  }
  return (uint32_t('o') << 24) | (uint32_t('t') << 16) | (uint32_t(first) << 8) | second;
}
