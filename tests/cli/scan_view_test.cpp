// The scan's JSON, its live table within the terminal, and its change lines.
#include "cli/views/scan_view.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

using namespace corvala;

// Length 512 and nonzero count 3 are fixed for every row built here.
CScanSourceRow SourceRow(const char *addr, const char *name, double fps, uint32_t lastMs, bool silent = false) {
  CScanSourceRow s;
  s.mAddress = inet_addr(addr);
  s.mName = name;
  s.mFps = fps;
  s.mLastMs = lastMs;
  s.mLength = 512;
  s.mNonZero = 3;
  s.mSilent = silent;
  return s;
}

// The source name holds a quote and a backslash; the node has bind index 1 and listens to 36 and
// 300; two frames were dropped.
CScanSnapshot Snapshot() {
  CScanSnapshot snap;
  snap.mInterface = "10.99.0.1";
  snap.mUniverses = {{35, {SourceRow("10.99.0.2", "Desk \"A\"\\", 44, 12)}}};
  snap.mNotPortAddress = {SourceRow("10.99.0.3", "", 1, 400)};
  snap.mNodes = {{{"Stage Rack", inet_addr("10.99.0.4"), 1, {36, 300}}, false}};
  snap.mHints = {"\"Stage Rack\" listens to 36"};
  snap.mDropped = 2;
  return snap;
}

TEST(ScanJson, OneDocumentWithEveryFieldAndEscapes) {
  EXPECT_EQ(
      ScanJson(Snapshot()),
      "{\"interface\": \"10.99.0.1\", \"universes\": [{\"port_address\": 35, \"net\": 0, \"subnet\": 2, \"universe\": 3, \"sources\": [{\"address\": \"10.99.0.2\", \"name\": \"Desk \\\"A\\\"\\\\\", \"fps\": 44.0, \"last_ms\": 12, \"length\": 512, \"nonzero\": 3, \"silent\": false}]}], \"not_a_port_address\": [{\"address\": \"10.99.0.3\", \"name\": \"\", \"fps\": 1.0, \"last_ms\": 400, \"length\": 512, \"nonzero\": 3, \"silent\": false}], \"nodes\": [{\"name\": \"Stage Rack\", \"address\": \"10.99.0.4\", \"bind_index\": 1, \"universes\": [36, 300], \"sent_now\": false}], \"hints\": [\"\\\"Stage Rack\\\" listens to 36\"], \"dropped\": 2}");
  CScanSnapshot empty;
  empty.mNodes = {{{"Bare", 0, std::nullopt, {}}, false}};
  empty.mHints = {std::string("tab\there")};
  EXPECT_EQ(
      ScanJson(empty),
      "{\"interface\": \"\", \"universes\": [], \"not_a_port_address\": [], \"nodes\": [{\"name\": \"Bare\", \"address\": \"0.0.0.0\", \"bind_index\": null, \"universes\": [], \"sent_now\": false}], \"hints\": [\"tab\\u0009here\"], \"dropped\": 0}");
}

TEST(ScanViewLines, ShowsEachPartAndStaysWithinTheTerminal) {
  std::vector<std::string> lines = ScanViewLines(Snapshot(), 200, 50);
  auto has = [&](const std::string &start) {
    for (const std::string &l : lines)
      if (l.rfind(start, 0) == 0) return true;
    return false;
  };
  // By default the header ends with the quit hint; passing false leaves it off.
  EXPECT_EQ(lines.front(), "corvala scan  interface 10.99.0.1  universes 1  nodes 1  dropped 2  (Ctrl-C quits)");
  // The table printed at the end: nothing left to quit.
  EXPECT_EQ(ScanViewLines(Snapshot(), 200, 50, false).front(),
            "corvala scan  interface 10.99.0.1  universes 1  nodes 1  dropped 2");
  EXPECT_TRUE(has("HINT \"Stage Rack\" listens to 36"));
  // Node row: name, address, bind index, universes, then NO and a marker when none of its
  // universes is sent.
  EXPECT_TRUE(has("Stage Rack           10.99.0.4       1     36,300                   NO  <- nothing sends"));
  EXPECT_TRUE(
      has("35 0:2:3            10.99.0.2       Desk \"A\"\\" + std::string(12, ' ') + "44.0      12  512    3"));
  // The row has an empty name, which is shown as "-".
  EXPECT_TRUE(has("not a Port-Address  10.99.0.3       -                     1.0     400  512    3"));

  // A flood of universes in a small terminal: cut, and the last line says so.
  CScanSnapshot flood = Snapshot();
  for (uint16_t u = 0; u < 300; ++u) flood.mUniverses.push_back({u, {SourceRow("10.99.0.2", "", 1, 1)}});
  // With 301 universes at 40x24, the table is cut to exactly 24 lines, none wider than 40, and the
  // last one begins "... ".
  lines = ScanViewLines(flood, 40, 24);
  ASSERT_EQ(lines.size(), 24u);
  for (const std::string &l : lines) EXPECT_LE(l.size(), 40u) << l;
  EXPECT_EQ(lines.back().rfind("... ", 0), 0u) << lines.back();
}

TEST(ScanChanges, OneLinePerChangeOnly) {
  // Lines reports only what differs from the snapshots it was given before, each line prefixed by
  // the time passed in.
  CScanChanges changes;
  CScanSnapshot snap = Snapshot();
  // The first call reports every part as new; a nonzero dropped count gives the table-full line.
  const std::vector<std::string> first = {
      "100 hint: \"Stage Rack\" listens to 36",
      "100 node 10.99.0.4/1: \"Stage Rack\" universes 36,300: nothing sends them",
      "100 not a Port-Address from 10.99.0.3: sending 512 channels",
      "100 table full: frames of further universes or sources are dropped",
      "100 universe 35 0:2:3 from 10.99.0.2: \"Desk \"A\"\\\" sending 512 channels"};
  EXPECT_EQ(changes.Lines(snap, 100), first);
  snap.mUniverses[0].mSources[0].mFps = 30; // rates and levels are no news
  snap.mUniverses[0].mSources[0].mLastMs = 800;
  EXPECT_TRUE(changes.Lines(snap, 200).empty());

  snap.mUniverses[0].mSources[0].mSilent = true;
  snap.mNotPortAddress.clear();
  snap.mHints.clear();
  // A vanished frame source is reported as gone and a source that turns silent as silent, while a
  // hint that disappears gives no line.
  const std::vector<std::string> later = {"300 not a Port-Address from 10.99.0.3: gone",
                                          "300 universe 35 0:2:3 from 10.99.0.2: \"Desk \"A\"\\\" silent"};
  EXPECT_EQ(changes.Lines(snap, 300), later);
}

} // namespace
