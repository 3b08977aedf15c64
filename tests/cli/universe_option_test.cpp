// The --universe text of the corvala subcommands: a plain Port-Address or NET:SUB:UNI.
#include "cli/subcommand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using corvala::ParseUniverse;
using corvala::PortAddressText;

// Three parts give NET*256 + SUB*16 + UNI, so 1:2:12 is 256+32+12 = 300 and 127:15:15 is 32767;
// leading zeros are accepted in both forms.
TEST(UniverseOption, TakesAPlainNumberOrNetSubUni) {
  const struct {
    const char *text;
    uint16_t portAddress;
  } good[] = {
      {"0", 0},
      {"35", 35},
      {"255", 255},
      {"256", 256},
      {"300", 300},
      {"32767", 32767},
      {"007", 7},
      {"1:2:12", 300},
      {"0:2:3", 0x23},
      {"0:0:0", 0},
      {"127:15:15", 32767},
      {"1:0:0", 256},
      {"01:02:03", 0x123},
  };
  for (const auto &c : good) {
    SCOPED_TRACE(c.text);
    // 0xFFFF is no valid result, so a parse that reported success without writing out would fail
    // the check.
    uint16_t out = 0xFFFF;
    std::string error;
    EXPECT_TRUE(ParseUniverse(c.text, &out, &error));
    EXPECT_EQ(out, c.portAddress);
    EXPECT_EQ(error, "");
  }
}

TEST(UniverseOption, RefusesEverythingElseWithOneLine) {
  // Signs, blanks, a hex prefix, fractions, overflow, wrong part counts, fields past 127:15:15 and
  // a full-width digit are all refused.
  const char *bad[] = {"",       "-1",     "32768",   "99999999999999999999",
                       "0x10",   "+5",     " 5",      "5 ",
                       "1.5",    "1:2",    "1:2:3:4", "128:0:0",
                       "1:16:0", "1:2:16", "1::2",    ":1:2",
                       "1:2:",   "-1:2:3", "a:b:c",   "1:2:12x",
                       "３"};
  for (const char *text : bad) {
    SCOPED_TRACE(text);
    // 77 is a sentinel: a failing parse must leave out untouched.
    uint16_t out = 77;
    std::string error;
    EXPECT_FALSE(ParseUniverse(text, &out, &error));
    EXPECT_EQ(out, 77) << "left alone";
    EXPECT_EQ(error, std::string("--universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '") + text + "'");
    // The error must be one line so the caller can print it as such.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(UniverseOption, PrintsNetSubUni) {
  EXPECT_EQ(PortAddressText(300), "1:2:12");
  EXPECT_EQ(PortAddressText(0x23), "0:2:3");
  EXPECT_EQ(PortAddressText(32767), "127:15:15");
  // Round trip over every Port-Address; the counter is uint32_t because a uint16_t could never
  // exceed 32767 and end the loop.
  for (uint32_t pa = 0; pa <= 32767; ++pa) {
    uint16_t back = 0;
    std::string error;
    ASSERT_TRUE(ParseUniverse(PortAddressText(uint16_t(pa)), &back, &error)) << pa;
    ASSERT_EQ(back, pa);
  }
}

} // namespace
