// The definition-string parser against the two actors' strings and against
// malformed strings.
#include "standin/property_table.h"
#include "support/actor_strings.h"

#include <gtest/gtest.h>

namespace {

using corvala::CPropertyDef;
using corvala::CPropertyKind;
using corvala::CPropertyTable;
using corvala::ParsePropertyDefinitions;

constexpr auto kIn = CPropertyKind::kInput;
constexpr auto kOut = CPropertyKind::kOutput;

// Builds the definition the parser is expected to produce. The code packs the four id characters
// with the first one in the high byte, so the id must have at least four characters. `extra` holds
// any fields after the eighth, and is empty for records that have exactly eight.
CPropertyDef Row(CPropertyKind kind, uint16_t index1, const char *name, const char *id, const char *type,
                 const char *display, const char *min, const char *max, const char *initial,
                 std::vector<std::string> extra = {}) {
  uint32_t code = 0;
  // For "anun" the code grows 0x61, 0x616E, 0x616E75, 0x616E756E, the value checked directly
  // below.
  for (int i = 0; i < 4; ++i) code = (code << 8) | uint8_t(id[i]);
  return {kind, index1, name, id, code, type, display, min, max, initial, std::move(extra)};
}

// The sizes are checked with ASSERT first, so the loops below never index past either table. Each
// failure names the record's 1-based position.
void ExpectTable(const CPropertyTable &table, const std::vector<CPropertyDef> &inputs,
                 const std::vector<CPropertyDef> &outputs) {
  ASSERT_EQ(table.mInputs.size(), inputs.size());
  ASSERT_EQ(table.mOutputs.size(), outputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(table.mInputs[i], inputs[i]) << "input " << i + 1;
  for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(table.mOutputs[i], outputs[i]) << "output " << i + 1;
}

TEST(PropertyDefinitions, ReceiverStringGivesItsTable) {
  std::string error;
  auto table = ParsePropertyDefinitions(hosttest::kReceiverDefinition, &error);
  // On failure the parser's message is streamed out, so a broken fixture string says why it was
  // refused.
  ASSERT_TRUE(table) << error;
  ExpectTable(*table,
              {
                  Row(kIn, 1, "universe", "anun", "int", "number", "0", "32767", "0"),
                  Row(kIn, 2, "node_name", "ndnm", "string", "text", "*", "*", ""),
                  Row(kIn, 3, "intf_addr", "ipad", "string", "text", "*", "*", ""),
                  Row(kIn, 4, "channels", "chnl", "string", "text", "*", "*", "1"),
              },
              {
                  Row(kOut, 1, "active", "anrd", "bool", "onoff", "0", "1", "0"),
                  Row(kOut, 2, "intf_addr", "ndad", "string", "text", "*", "*", ""),
                  Row(kOut, 3, "AN_subnet", "subn", "int", "number", "0", "15", "0"),
                  Row(kOut, 4, "AN_universe", "port", "int", "number", "0", "15", "0"),
                  Row(kOut, 5, "data_rcv", "otrg", "bool", "trig", "0", "1", "0"),
                  Row(kOut, 6, "chan_0", "ot01", "int", "number", "0", "255", "0"),
              });
  // Checks the packing order on its own, without going through Row.
  EXPECT_EQ(table->mInputs[0].mCode, 0x616E756Eu); // "anun"
  // Outputs 1 and 5 are both bool; only output 5 has display "trig". So IsTrigger cannot depend on
  // the type alone.
  EXPECT_TRUE(table->mOutputs[4].IsTrigger());
  EXPECT_FALSE(table->mOutputs[0].IsTrigger());
}

TEST(PropertyDefinitions, SenderStringKeepsExtraFieldsAndSingleTab) {
  std::string error;
  auto table = ParsePropertyDefinitions(hosttest::kSenderDefinition, &error);
  ASSERT_TRUE(table) << error;
  // The comma-separated display texts stay one field each. The three fields after raw_dmx's
  // initial value are kept in order as extra.
  ExpectTable(*table,
              {
                  Row(kIn, 1, "node_name", "tgnd", "string", "popup,text", "*", "*", ""),
                  Row(kIn, 2, "universe", "anun", "int", "number", "0", "32767", "0"),
                  Row(kIn, 3, "intf_addr", "ipad", "string", "text", "*", "*", ""),
                  Row(kIn, 4, "update", "freq", "float", "hertz,number", "0.0", "999.0", "60.0"),
                  Row(kIn, 5, "raw_dmx", "rdmx", "string", "text", "*", "*", "00", {"*", "*", "1"}),
                  Row(kIn, 6, "sync", "ansy", "bool", "onoff", "0", "1", "0"),
              },
              {
                  Row(kOut, 1, "ready", "anrd", "bool", "onoff", "0", "1", "0"),
                  Row(kOut, 2, "intf_addr", "ndad", "string", "text", "*", "*", ""),
                  Row(kOut, 3, "AN_subnet", "ansn", "int", "number", "0", "15", "0"),
                  Row(kOut, 4, "AN_universe", "anpt", "int", "number", "0", "15", "0"),
              });
}

TEST(PropertyDefinitions, TabRunsOfAnyLengthAreOneSeparator) {
  auto narrow = ParsePropertyDefinitions("INPROP\ta\tabcd\tint\tnumber\t0\t9\t3\r", nullptr);
  // The same record with each separator widened to a run of tabs must parse to equal inputs.
  auto wide = ParsePropertyDefinitions("INPROP\t\t\t\ta\t\tabcd\t\t\tint\tnumber\t\t\t\t\t0\t9\t\t3\r", nullptr);
  ASSERT_TRUE(narrow && wide);
  EXPECT_EQ(narrow->mInputs, wide->mInputs);
  // An empty string parses to an empty table. The result is dereferenced without a check, so a
  // refusal here would crash rather than fail.
  EXPECT_EQ(ParsePropertyDefinitions("", nullptr)->mInputs.size(), 0u);
}

// Pairs a malformed definition with text that must appear somewhere in the parser's error.
struct BadString {
  const char *mText;
  const char *mWhy; // part of the error message
};

class PropertyDefinitionsRefuse : public testing::TestWithParam<BadString> {};

TEST_P(PropertyDefinitionsRefuse, NamesRecordAndReason) {
  std::string error;
  EXPECT_FALSE(ParsePropertyDefinitions(GetParam().mText, &error));
  // The check uses find rather than equality, so a case can give a fragment such as "unknown kind"
  // while the parser adds the record number or other context.
  EXPECT_NE(error.find(GetParam().mWhy), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, PropertyDefinitionsRefuse,
    testing::Values(BadString{"INPROP\ta\tabcd\tint\tnumber\t0\t9\t3", "record 1: not ended by a carriage return"},
                    BadString{"INPROP\ta\tabcd\tint\tnumber\t0\t9\t3\rOUTPROP\tb\tbcde\tint\tnumber\t0\t9\r",
                              "record 2: has 7 fields"},
                    BadString{"SIDEPROP\ta\tabcd\tint\tnumber\t0\t9\t3\r", "unknown kind"},
                    BadString{"INPROP\ta\tabc\tint\tnumber\t0\t9\t3\r", "not four characters"},
                    BadString{"INPROP\ta\tabcd\tint\tnumber\t0\t9\t3\rOUTPROP\tb\tabcd\tint\tnumber\t0\t9\t3\r",
                              "record 2: id \"abcd\" is used twice"},
                    BadString{"INPROP\ta\tabcd\tdouble\tnumber\t0\t9\t3\r", "unknown data type"},
                    BadString{"\tINPROP\ta\tabcd\tint\tnumber\t0\t9\t3\r", "field 1 is empty"},
                    BadString{"INPROP\ta\tabcd\tint\tnumber\t0\t9\t3\r\r", "record 2"}));

} // namespace
