// record's universe lists and play's Port-Address rewrites.
#include "cli/capture/universe_map.h"

#include <gtest/gtest.h>

namespace {

using corvala::CUniverseMap;
using corvala::CUniverseSet;

// Each case parses one list and checks Port-Addresses inside and outside it, mixing singles,
// LOW-HIGH ranges and NET:SUB:UNI; for example "1:2:0-1:2:15" runs from 1*256+2*16+0 = 288 to 303.
TEST(UniverseSet, ListsAndRanges) {
  const struct {
    const char *mText;
    std::vector<uint16_t> mIn, mOut;
  } cases[] = {
      {"0-15,300,1:2:12", {0, 7, 15, 300}, {16, 299, 301, 32767}},
      {"1:2:0-1:2:15", {288, 300, 303}, {287, 304}},
      {"32767", {32767}, {0, 32766}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mText);
    CUniverseSet set;
    std::string error;
    ASSERT_TRUE(set.Parse(c.mText, &error)) << error;
    for (uint16_t pa : c.mIn) EXPECT_TRUE(set.Has(pa)) << pa;
    for (uint16_t pa : c.mOut) EXPECT_FALSE(set.Has(pa)) << pa;
  }
  EXPECT_TRUE(CUniverseSet().Has(12345)) << "no list keeps every universe";
}

TEST(UniverseSet, RefusesWhatIsNoList) {
  // Every bad text must fail, and its error must quote the text back as not '...'.
  for (const char *bad : {"", "1,", "15-0", "32768", "1-", "-3", "a", "1:2", "128:0:0", "1;2"}) {
    CUniverseSet set;
    std::string error;
    EXPECT_FALSE(set.Parse(bad, &error)) << bad;
    EXPECT_NE(error.find(std::string("not '") + bad + "'"), std::string::npos) << error;
  }
}

TEST(UniverseMap, MovesSinglesAndRangesAndLeavesTheRest) {
  CUniverseMap map;
  std::string error;
  ASSERT_TRUE(map.Parse("1=301,0-15=100,0:0:2=1:2:12", &error)) << error;
  // The expected results show that a later pair overrides an earlier one for the same address: 1
  // is first sent to 301 but ends at 101 by the 0-15 range's offset, and 2 leaves that range for
  // 300 (1:2:12); mapped targets are not mapped again, so 301 stays 301.
  const std::pair<uint16_t, uint16_t> cases[] = {{0, 100}, {1, 101}, {2, 300}, {15, 115}, {16, 16}, {301, 301}};
  for (auto [from, to] : cases) EXPECT_EQ(map.Apply(from), to) << from;
}

TEST(UniverseMap, RefusesBadPairsAndTargetsPastTheLastPortAddress) {
  // "0-15=32760" is refused because its top, 15, would land on 32775, past 32767.
  for (const char *bad : {"1", "1=", "=2", "1=2=3", "a=1", "0-15=32760", "1=32768", "1=2,"}) {
    CUniverseMap map;
    std::string error;
    EXPECT_FALSE(map.Parse(bad, &error)) << bad;
    EXPECT_NE(error.find("--universe-map wants"), std::string::npos) << error;
  }
}

} // namespace
