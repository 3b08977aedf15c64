/*
 * Reads the popup menu that a plug-in instance offers for input 1 and sorts its lines.
 * ReadNodeMenu asks the instance for the menu text, cuts it at the first NUL, splits it at
 * carriage returns and drops the fixed notice lines. SplitNodeItem keeps each remaining line of
 * the form "NAME (uni: LIST / ip: ADDR)" as a node, and ListsUniverse tests a node's comma list
 * for one Port-Address.
 */
#include "cli/node_menu.h"

namespace corvala {

namespace {
constexpr uint32_t kMenuBufferSize = 65536;
constexpr const char kUniversePart[] = " (uni: ";
constexpr const char kAddressPart[] = " / ip: ";
} // namespace

bool SplitNodeItem(const std::string &item, CMenuNode *out) {
  size_t uni = item.find(kUniversePart);
  if (uni == std::string::npos) return false;
  // sizeof counts the array's closing NUL, so one is taken off to get the length of the visible
  // text.
  size_t uniStart = uni + sizeof kUniversePart - 1;
  size_t ip = item.find(kAddressPart, uniStart);
  if (ip == std::string::npos || item.back() != ')') return false;
  size_t ipStart = ip + sizeof kAddressPart - 1;
  if (ipStart > item.size() - 1) return false;
  out->mName = item.substr(0, uni);
  out->mUniverses = item.substr(uniStart, ip - uniStart);
  out->mAddress = item.substr(ipStart, item.size() - 1 - ipStart);
  return true;
}

// Each comma-separated piece is compared whole against the decimal text, so 30 is not found in
// "3,300" but 300 is.
bool ListsUniverse(const CMenuNode &node, uint16_t portAddress) {
  const std::string wanted = std::to_string(portAddress);
  for (size_t start = 0;;) {
    const size_t comma = node.mUniverses.find(',', start);
    if (node.mUniverses.compare(start, comma == std::string::npos ? std::string::npos : comma - start, wanted) == 0)
      return true;
    // The last piece has been compared and there is no comma after it, so the list does not hold
    // the universe.
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

CNodeMenu ReadNodeMenu(CHost &host, CInstance &inst) {
  CNodeMenu menu;
  // Without the callback the menu comes back empty with mHasMenu false.
  if (inst.Info().mPropertyGetPopupMenuInfo == nullptr) return menu;
  menu.mHasMenu = true;
  // The zero-filled buffer gives the plug-in room for NUL-terminated text of up to this size.
  std::string text(kMenuBufferSize, '\0');
  uint32_t selected = 0;
  {
    // The scope is limited to the call into the plug-in.
    CHost::CCallScope scope(host);
    inst.Info().mPropertyGetPopupMenuInfo(&host.Parameters(), &inst.Info(), kPropertyTypeInput, 1, text.data(),
                                          kMenuBufferSize, &selected);
  }
  text.resize(text.find('\0'));
  size_t start = 0;
  while (start < text.size()) {
    // Lines end at '\r'. A trailing '\r' moves start to the end, so no empty last line is read.
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    CMenuNode node;
    if (line.empty() || line == "None" || line == "All nodes on this universe" || line == "(No Devices Found)")
      continue;
    if (line == "(No Internet Connection)")
      menu.mNoConnection = true;
    else if (SplitNodeItem(line, &node))
      menu.mNodes.push_back(node);
    else
      menu.mOtherLines.push_back(line);
  }
  return menu;
}

} // namespace corvala
