// The channels text and the ids of added outputs, each as one table.
#include "actors/receive/channel_list.h"
#include "actors/receive/output_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both ends are included; from above to gives an empty list.
std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> out;
  for (uint32_t c = from; c <= to; ++c) out.push_back(c);
  return out;
}

struct ParseCase {
  const char *mText;
  std::vector<uint32_t> mChannels;
};

TEST(ChannelList, ParsesEveryFormOfTheGrammar) {
  // Every expected list is ascending without duplicates: channels outside 1..512 drop out, ranges
  // are clipped to that span, reversed ranges count, and runs of separators collapse.
  const std::vector<ParseCase> cases = {
      {"1", {1}},
      {"10-12,15,17", {10, 11, 12, 15, 17}},
      {"1-3-5", {1, 2, 3, 5}},
      {"5-", {5}},
      {"5--7", {5, 7}},
      {"10 - 12", {10, 12}},
      {"-5", {5}},
      {"0,513", {}},
      {"3,1,3", {1, 3}},
      {"10,12a", {10}},
      {"10-12x", {}},
      {"12-10", {10, 11, 12}},
      {"512,1", {1, 512}},
      {"1\t2  3,,4", {1, 2, 3, 4}},
      {"", {}},
      {"abc", {}},
      {"0", {}},
      {"510-600", {510, 511, 512}},
      {"0-2", {1, 2}},
      {"1-512", Range(1, 512)},
      {"512-1,1-512", Range(1, 512)},
      {"007", {7}},
      {"\xff"
       "5",
       {}}, // a byte above 127 is no digit
      // Numbers too long for 32 bits stay out of range instead of wrapping.
      {"4294967297", {}},
      {"99999999999", {}},
      {"4294967297,5", {5}},
      {"99999999999,7", {7}},
      {"4294967297-4294967299", {}},
      {"600-4294967297", {}},
      {"513-99999999999", {}},
      {"510-4294967297", {510, 511, 512}},
      {"99999999999999999999999999999999-511", {511, 512}},
      {"4294967808", {}}, // 2^32 + 512
  };
  for (const ParseCase &c : cases) EXPECT_EQ(ParseChannelList(c.mText), c.mChannels) << '"' << c.mText << '"';
  // Null text yields no channels, like empty text.
  EXPECT_EQ(ParseChannelList(nullptr), std::vector<uint32_t>{});
}

struct Report {
  std::string mExpression;
  std::string mModule;
  bool operator==(const Report &) const = default;
};

// A global, because the callback below is a captureless lambda that converts to a plain function
// pointer.
std::vector<Report> sReports;

struct IdCase {
  int32_t mIndex;
  std::string mId; // four bytes
  std::vector<std::string> mReports;
};

// Most significant byte first, so the id reads in order, such as "ot00".
std::string Bytes(uint32_t code) { return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)}; }

TEST(ChannelOutputIds, FollowTheTwoCharacterScheme) {
  CorvalaCallbacks callbacks{};
  callbacks.AssertionFailed = [](const char *e, const char *m, int32_t) { sReports.push_back({e, m}); };
  CorvalaParameters ip{&callbacks, 0, nullptr};
  const std::string kRange = "inIndex >= 0 && inIndex < kTwoCharMax * 2";
  // 0..99 use two digits, 100..775 use two capitals (126 is 26 past 100, hence "BA"), and 776
  // onwards use lowercase. From 1352 an id still comes out but the range assertion fires; 1452 and
  // -1 give zero bytes and a second report.
  const std::vector<IdCase> cases = {
      {0, "ot00", {}},
      {6, "ot06", {}},
      {7, "ot07", {}},
      {42, "ot42", {}},
      {99, "ot99", {}},
      {100, "otAA", {}},
      {101, "otAB", {}},
      {126, "otBA", {}},
      {517, "otQB", {}},
      {775, "otZZ", {}},
      {776, "otaa", {}},
      {1351, std::string("ot") + char('a' + (1351 - 776) / 26) + char('a' + (1351 - 776) % 26), {}},
      {1352, std::string("ot") + char('a' + (1352 - 776) / 26) + char('a' + (1352 - 776) % 26), {kRange}},
      {1451, "otzz", {kRange}},
      {1452, std::string("ot\0\0", 4), {kRange, "false"}},
      {-1, std::string("ot\0\0", 4), {kRange, "false"}},
  };
  for (const IdCase &c : cases) {
    // Cleared per case, so each case sees only its own reports.
    sReports.clear();
    EXPECT_EQ(Bytes(ChannelOutputId(&ip, c.mIndex)), c.mId) << c.mIndex;
    std::vector<Report> want;
    // Every expected report names the module "Beamcatch".
    for (const std::string &e : c.mReports) want.push_back({e, "Beamcatch"});
    EXPECT_EQ(sReports, want) << c.mIndex;
  }
}

} // namespace
