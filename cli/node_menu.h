// A sender's node_name menu as the stand-in reads it: the host asks for the
// menu text and splits the node lines.
#pragma once

#include "standin/host.h"

#include <string>
#include <vector>

namespace corvala {

struct CMenuNode {
  std::string mName;
  std::string mUniverses; // "0,1,2,3"
  std::string mAddress;
};

struct CNodeMenu {
  bool mHasMenu = false;      // the plug-in offers a menu at all
  bool mNoConnection = false; // "(No Internet Connection)"
  std::vector<CMenuNode> mNodes;
  std::vector<std::string> mOtherLines; // neither "None", a node nor a known notice
};

// Opens the menu of input 1, as the host does when it is clicked (which
// also makes the actor poll and read its socket).
CNodeMenu ReadNodeMenu(CHost &host, CInstance &inst);

// "NAME (uni: A,B,C,D / ip: ADDR)" split; false for a line of another form.
bool SplitNodeItem(const std::string &item, CMenuNode *out);

// True when the node's universe list ("3,4,300,6") holds this Port-Address.
bool ListsUniverse(const CMenuNode &node, uint16_t portAddress);

} // namespace corvala
