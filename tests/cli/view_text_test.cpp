// The text every view writes alike: cut lines, Port-Addresses and IPv4
// addresses, which sort as they read.
#include "cli/views/text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace corvala;

TEST(ViewText, AddressesReadAndSortAsTheSystemWritesThem) {
  const std::vector<std::string> sorted = {"0.0.0.0",  "10.0.0.9",      "10.0.0.10",
                                           "10.1.0.0", "192.168.0.255", "255.255.255.255"};
  std::vector<uint32_t> addresses;
  for (const std::string &text : sorted) {
    addresses.push_back(inet_addr(text.c_str()));
    EXPECT_EQ(DottedText(addresses.back()), text);
  }
  // Reversed input makes the sort do real work.
  std::vector<uint32_t> shuffled(addresses.rbegin(), addresses.rend());
  std::sort(shuffled.begin(), shuffled.end(), [](uint32_t a, uint32_t b) { return AddressValue(a) < AddressValue(b); });
  EXPECT_EQ(shuffled, addresses);
}

TEST(ViewText, LinesAreCutWithoutTrailingBlanks) {
  // Fit cuts to the width and then drops trailing blanks: "ab  cd" at 4 is "ab  ", which becomes
  // "ab".
  EXPECT_EQ(Fit("ab  cd", 4), "ab");
  EXPECT_EQ(Fit("abc   ", 80), "abc");
  EXPECT_EQ(Fit("abc", 0), "");
  EXPECT_EQ(PortAddressText(300), "1:2:12");
}

} // namespace
