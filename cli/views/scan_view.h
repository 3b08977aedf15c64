// The views of `corvala scan` (scan_model.h): the live table on a terminal,
// one line per change otherwise, and the JSON document of --json.
#pragma once

#include "cli/views/scan_model.h"

#include <map>
#include <string>
#include <vector>

namespace corvala {

// The whole snapshot as one line of JSON.
std::string ScanJson(const CScanSnapshot &snap);

// The live table: hints first, then nodes, then universes. At most `rows`
// lines of at most `columns` characters, so that drawing it never scrolls;
// what does not fit is counted in the last line. Live, the title says how
// to quit; the table printed at the end does not.
std::vector<std::string> ScanViewLines(const CScanSnapshot &snap, int columns, int rows, bool live = true);

// Lines for what changed since the last call: a source that appears, goes
// silent, comes back or changes its length, a node and whether its universes
// are sent, a new hint, the table filling up. Each starts with nowMs.
class CScanChanges {
public:
  std::vector<std::string> Lines(const CScanSnapshot &snap, uint32_t nowMs);

private:
  std::map<std::string, std::string> mShown; // what each line is about, and what it said
};

} // namespace corvala
