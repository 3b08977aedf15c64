// The tool's reading of a sender's menu lines: the node's parts, and which
// universes a line lists, against the list text the sender writes.
#include "artnet/port_address.h"
#include "cli/node_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using corvala::CMenuNode;

TEST(NodeMenuLine, SplitsNameUniversesAndAddress) {
  CMenuNode node;
  // The name keeps its own parentheses; the parts come from the "(uni: ... / ip: ...)" group that
  // closes the line.
  ASSERT_TRUE(corvala::SplitNodeItem("Rack (left) (uni: 3,4,300 / ip: 10.0.0.7)", &node));
  EXPECT_EQ(node.mName, "Rack (left)");
  EXPECT_EQ(node.mUniverses, "3,4,300");
  EXPECT_EQ(node.mAddress, "10.0.0.7");
  // Refused: no group, an unclosed group, a group without its ip part, and one without its opening
  // uni part.
  for (const char *other : {"None", "Rack (uni: 3 / ip: 10.0.0.7", "Rack (uni: 3)", "Rack / ip: 10.0.0.7)"})
    EXPECT_FALSE(corvala::SplitNodeItem(other, &node)) << other;
}

// A universe is listed only when it equals a whole entry of the comma list, so 30 is not found in
// "300" nor 3 in "30".
TEST(NodeMenuLine, ListsAUniverseOnlyAsAWholeNumber) {
  const struct {
    std::vector<uint16_t> listed;
    uint16_t asked;
    bool lists;
  } cases[] = {
      {{3, 4, 300}, 300, true}, {{3, 4, 300}, 3, true}, {{3, 4, 300}, 30, false},
      {{3, 4, 300}, 0, false},  {{30}, 3, false},       {{3}, 30, false},
      {{0}, 0, true},           {{}, 0, false},         {{32767, 256}, 256, true},
  };
  for (const auto &c : cases) {
    CMenuNode node;
    node.mUniverses = artnet_port_address_list_text(c.listed);
    EXPECT_EQ(corvala::ListsUniverse(node, c.asked), c.lists) << node.mUniverses << " asked " << c.asked;
  }
  // An empty list is written as "-", which lists no universe, not even 0.
  EXPECT_EQ(artnet_port_address_list_text({}), "-");
  EXPECT_EQ(artnet_port_address_list_text({3, 4, 300}), "3,4,300");
}

} // namespace
