// The live table, the change lines and the JSON of `corvala scan`.
#include "cli/views/scan_view.h"

#include "artnet/port_address.h"
#include "cli/views/text.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace corvala {

namespace {

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// The numeric fields are formatted into a fixed buffer that already ends with the closing brace.
// The address and name are text, so they go through JsonString and are placed in front of it.
std::string JsonSource(const CScanSourceRow &s) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers,
                ", \"fps\": %.1f, \"last_ms\": %u, \"length\": %d, \"nonzero\": %d, \"silent\": %s}", s.mFps,
                unsigned(s.mLastMs), s.mLength, s.mNonZero, s.mSilent ? "true" : "false");
  return "{\"address\": " + JsonString(DottedText(s.mAddress)) + ", \"name\": " + JsonString(s.mName) + numbers;
}

// Joins each item's text with ", " inside brackets; an empty vector gives "[]".
template <typename T, typename Fn> std::string JsonList(const std::vector<T> &items, Fn each) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += each(items[i]);
  }
  return out + "]";
}

// The decimal Port-Address followed by its NET:SUB:UNI form, used both as the table label and
// inside change keys.
std::string UniverseLabel(uint16_t portAddress) {
  return std::to_string(portAddress) + " " + PortAddressText(portAddress);
}

// The bind index is appended only when present, so two nodes sharing one IP but with different
// bind indexes get separate keys in CScanChanges.
std::string NodeKey(const CScanNode &node) {
  std::string key = DottedText(node.mAddress);
  if (node.mBindIndex) {
    key += '/';
    key += std::to_string(*node.mBindIndex);
  }
  return key;
}

// %-18.18s pads and cuts the name to exactly 18 characters, and an empty name shows as "-", so the
// numeric columns stay aligned under the header.
std::string SourceColumns(const CScanSourceRow &s) {
  char text[160];
  std::snprintf(text, sizeof text, "%-15s %-18.18s %6.1f %7u %4d %4d%s", DottedText(s.mAddress).c_str(),
                s.mName.empty() ? "-" : s.mName.c_str(), s.mFps, unsigned(s.mLastMs), s.mLength, s.mNonZero,
                s.mSilent ? "  silent" : "");
  return text;
}

} // namespace

std::string ScanJson(const CScanSnapshot &snap) {
  std::string json = "{\"interface\": " + JsonString(snap.mInterface) + ", \"universes\": ";
  json += JsonList(snap.mUniverses, [](const CScanUniverseRow &u) {
    const uint16_t a = u.mPortAddress;
    std::string entry = "{\"port_address\": ";
    // Net, subnet and universe are split out of the 15-bit Port-Address by the artnet helpers, so
    // JSON readers need not decode it themselves.
    return entry + std::to_string(a) + ", \"net\": " + std::to_string(artnet_port_address_net(a)) +
           ", \"subnet\": " + std::to_string(artnet_port_address_subnet(a)) +
           ", \"universe\": " + std::to_string(artnet_port_address_universe(a)) +
           ", \"sources\": " + JsonList(u.mSources, JsonSource) + "}";
  });
  json += ", \"not_a_port_address\": " + JsonList(snap.mNotPortAddress, JsonSource);
  json += ", \"nodes\": " + JsonList(snap.mNodes, [](const CScanNodeRow &n) {
            std::string universes = JsonList(n.mNode.mUniverses, [](uint16_t u) { return std::to_string(u); });
            return "{\"name\": " + JsonString(n.mNode.mName) +
                   ", \"address\": " + JsonString(DottedText(n.mNode.mAddress)) +
                   ", \"bind_index\": " + (n.mNode.mBindIndex ? std::to_string(*n.mNode.mBindIndex) : "null") +
                   ", \"universes\": " + universes + ", \"sent_now\": " + (n.mSentNow ? "true" : "false") + "}";
          });
  json += ", \"hints\": " + JsonList(snap.mHints, JsonString);
  return json + ", \"dropped\": " + std::to_string(snap.mDropped) + "}";
}

std::vector<std::string> ScanViewLines(const CScanSnapshot &snap, int columns, int rows, bool live) {
  std::vector<std::string> lines;
  char text[256];
  // %zu matches size_t, and mDropped is cast so that it matches %llu whatever its own type is.
  std::snprintf(text, sizeof text, "corvala scan  interface %s  universes %zu  nodes %zu  dropped %llu%s",
                snap.mInterface.c_str(), snap.mUniverses.size(), snap.mNodes.size(),
                static_cast<unsigned long long>(snap.mDropped), live ? "  (Ctrl-C quits)" : "");
  lines.push_back(text);
  for (const std::string &hint : snap.mHints) lines.push_back("HINT " + hint);
  lines.emplace_back();
  std::snprintf(text, sizeof text, "%-20.20s %-15s %-5s %-24s %s", "NODE", "ADDRESS", "BIND", "UNIVERSES", "SENT");
  lines.push_back(text);
  for (const CScanNodeRow &n : snap.mNodes) {
    const std::string bind = n.mNode.mBindIndex ? std::to_string(*n.mNode.mBindIndex) : "-";
    std::snprintf(text, sizeof text, "%-20.20s %-15s %-5s %-24s %s", n.mNode.mName.c_str(),
                  DottedText(n.mNode.mAddress).c_str(), bind.c_str(),
                  artnet_port_address_list_text(n.mNode.mUniverses).c_str(),
                  n.mSentNow                   ? "yes"
                  : n.mNode.mUniverses.empty() ? "-"
                                               : "NO  <- nothing sends its universes");
    lines.push_back(text);
  }
  lines.emplace_back();
  std::snprintf(text, sizeof text, "%-19s %-15s %-18s %6s %7s %4s %4s", "UNIVERSE", "SOURCE", "NAME", "FPS", "LAST ms",
                "LEN", ">0");
  lines.push_back(text);
  // The universe label is printed only on the first source row of each group, so the following
  // rows of that universe start blank.
  auto addSources = [&](const std::string &label, const std::vector<CScanSourceRow> &sources) {
    for (size_t i = 0; i < sources.size(); ++i) {
      std::snprintf(text, sizeof text, "%-19s %s", i == 0 ? label.c_str() : "", SourceColumns(sources[i]).c_str());
      lines.push_back(text);
    }
  };
  for (const CScanUniverseRow &u : snap.mUniverses) addSources(UniverseLabel(u.mPortAddress), u.mSources);
  // These sources are listed after all universes under their own label; with none, nothing is
  // printed for them.
  addSources("not a Port-Address", snap.mNotPortAddress);

  // Raising rows to at least 2 keeps rows - 1 at one or more, so at least one table line stays
  // above the overflow line. With 30 lines and rows 10, nine lines are kept and the last reads
  // "... 21 more lines".
  rows = std::max(rows, 2);
  if (lines.size() > size_t(rows)) {
    const size_t hidden = lines.size() - size_t(rows - 1);
    lines.resize(size_t(rows - 1));
    lines.push_back("... " + std::to_string(hidden) + " more lines (enlarge the terminal)");
  }
  // Fitting happens after the row cut, so the overflow line is also trimmed to the width; widths
  // below 1 are treated as 1.
  for (std::string &line : lines) line = Fit(line, std::max(columns, 1));
  return lines;
}

// Builds a map from a key naming each source, node, hint or the full table to its current
// description. It then compares that map with mShown from the previous call, and the first call
// reports everything.
std::vector<std::string> CScanChanges::Lines(const CScanSnapshot &snap, uint32_t nowMs) {
  std::map<std::string, std::string> now;
  auto addSources = [&](const std::string &label, const std::vector<CScanSourceRow> &sources) {
    for (const CScanSourceRow &s : sources) {
      // The channel count is part of the description, so a change of length shows as a changed
      // line.
      std::string state = s.mSilent ? "silent" : "sending " + std::to_string(s.mLength) + " channels";
      now[label + " from " + DottedText(s.mAddress)] = (s.mName.empty() ? "" : "\"" + s.mName + "\" ") + state;
    }
  };
  for (const CScanUniverseRow &u : snap.mUniverses) addSources("universe " + UniverseLabel(u.mPortAddress), u.mSources);
  addSources("not a Port-Address", snap.mNotPortAddress);
  for (const CScanNodeRow &n : snap.mNodes)
    now["node " + NodeKey(n.mNode)] = "\"" + n.mNode.mName + "\" universes " +
                                      artnet_port_address_list_text(n.mNode.mUniverses) +
                                      (n.mSentNow                   ? ": sent"
                                       : n.mNode.mUniverses.empty() ? ": no output ports"
                                                                    : ": nothing sends them");
  // Hints carry an empty description, so they print as the bare key without ": ".
  for (const std::string &hint : snap.mHints) now["hint: " + hint] = "";
  if (snap.mDropped > 0) now["table full"] = "frames of further universes or sources are dropped";

  std::vector<std::string> lines;
  const std::string stamp = std::to_string(nowMs) + " ";
  for (const auto &[key, said] : mShown)
    if (!now.count(key) && key.rfind("hint: ", 0) != 0) lines.push_back(stamp + key + ": gone");
  for (const auto &[key, says] : now) {
    auto it = mShown.find(key);
    // Unchanged keys are skipped; new or changed ones print. Because both maps are ordered, the
    // lines come out sorted by key, with all "gone" lines first.
    if (it != mShown.end() && it->second == says) continue;
    lines.push_back(stamp + key + (says.empty() ? "" : ": " + says));
  }
  // The next call compares against this snapshot.
  mShown = std::move(now);
  return lines;
}

} // namespace corvala
