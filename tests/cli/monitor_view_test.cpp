// The monitor's screen: it must fit the terminal (no line wraps, no scroll)
// whatever the size and however many channels are listed.
#include "cli/views/monitor_view.h"

#include <gtest/gtest.h>

namespace corvala {
namespace {

// Every channel 1..512 gets level c % 256, and each size, down to 1x1 and 0x0, must give at most
// max(rows, 4) lines no wider than max(columns, 8), so those floors are the most a tiny terminal
// is overrun by.
TEST(MonitorView, FitsEveryTerminalAndSaysWhatItLeavesOut) {
  CMonitorState state;
  state.mInterface = "10.99.0.1";
  state.mActive = true;
  for (uint32_t c = 1; c <= 512; ++c) state.mLevels.push_back({c, int32_t(c % 256)});
  struct Size {
    int mColumns, mRows;
  };
  for (Size s : {Size{80, 24}, Size{200, 80}, Size{20, 5}, Size{1, 1}, Size{0, 0}, Size{300, 300}}) {
    std::vector<std::string> lines = MonitorViewLines(state, 5000, s.mColumns, s.mRows);
    EXPECT_LE(lines.size(), size_t(std::max(s.mRows, 4))) << s.mColumns << "x" << s.mRows;
    for (const std::string &l : lines) EXPECT_LE(l.size(), size_t(std::max(s.mColumns, 8))) << l;
    size_t cells = 0;
    // Cell lines start at index 3, after the three header lines; each cell holds one colon, so
    // colons count cells, and a line starting with "..." must be the last and stands for every
    // cell not shown.
    for (size_t i = 3; i < lines.size(); ++i) {
      if (lines[i].rfind("...", 0) == 0) {
        EXPECT_EQ(i + 1, lines.size());
        // At 80x24 this line must read "... N more", with N being 512 minus the cells counted on
        // the lines above it.
        if (s.mColumns >= 40) {
          EXPECT_EQ(lines[i].rfind("... " + std::to_string(512 - cells) + " more", 0), 0u) << lines[i];
        }
        cells = 512;
      } else {
        for (size_t at = lines[i].find(':'); at != std::string::npos; at = lines[i].find(':', at + 1)) ++cells;
      }
    }
    // Below 8 columns only the sizes are checked; from 8 up the shown and left-out cells must add
    // up to all 512.
    if (s.mColumns >= 8) {
      EXPECT_EQ(cells, 512u) << s.mColumns << "x" << s.mRows;
    }
  }
  // 80 columns hold ten cells a row; the last cell of a full universe.
  std::vector<std::string> lines = MonitorViewLines(state, 5000, 80, 60);
  // A cell is the channel right-aligned in three places, a colon and the level, padded to eight
  // characters: "  1:1" plus three spaces, so ten cells fill 78 of 80 columns.
  EXPECT_EQ(lines[3], "  1:1     2:2     3:3     4:4     5:5     6:6     7:7     8:8     9:9    10:10");
  // Rows of ten end with 511 and 512 alone, at levels 511 % 256 = 255 and 512 % 256 = 0; 3 header
  // lines plus 52 cell rows fit in 60.
  EXPECT_EQ(lines.back(), "511:255 512:0");
}

TEST(MonitorView, CountsUpdatesOfTheLastSecondAndTheTimeSinceTheLast) {
  CMonitorState state;
  EXPECT_NE(MonitorViewLines(state, 0, 80, 24)[1].find("last update never"), std::string::npos);
  // Updates at 1000, 1040, ..., 1960. At 1999 all 25 lie within the last second; at 2500 only
  // 1520..1960 do, which is 12; at 3000 none do.
  for (uint32_t t = 1000; t < 2000; t += 40) state.AddUpdate(t); // 25 a second
  EXPECT_EQ(state.UpdatesPerSecond(1999), 25u);
  EXPECT_EQ(state.UpdatesPerSecond(2500), 12u);
  EXPECT_EQ(state.UpdatesPerSecond(3000), 0u);
  // The last update was at 1960, so at 3000 it is 1.04 s ago.
  EXPECT_NE(MonitorViewLines(state, 3000, 80, 24)[1].find("last update 1.04 s ago  total 25"), std::string::npos);
}

TEST(MonitorView, ChannelNumbersComeOnlyFromChannelOutputNames) {
  // Only "chan " followed by digits up to the end gives a channel; an underscore, a trailing
  // letter or another name gives nullopt.
  EXPECT_EQ(ChannelOfOutputName("chan 12"), 12u);
  EXPECT_EQ(ChannelOfOutputName("chan 512"), 512u);
  EXPECT_EQ(ChannelOfOutputName("chan_0"), std::nullopt);
  EXPECT_EQ(ChannelOfOutputName("chan 12x"), std::nullopt);
  EXPECT_EQ(ChannelOfOutputName("data_rcv"), std::nullopt);
}

} // namespace
} // namespace corvala
