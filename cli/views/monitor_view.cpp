/*
 * Counts the monitor's updates and lays its screen out as lines: a status line, a rate line and a
 * blank, then the listed channels as cells of kCellWidth characters, as many per row as the
 * columns hold. The rate is the count of update times kept in a deque, which AddUpdate and each
 * drawing trim to the last kRateWindowMs.
 */
#include "cli/views/monitor_view.h"

#include "artnet/port_address.h"
#include "cli/views/text.h"

#include <algorithm>
#include <cstdio>

namespace corvala {

namespace {

constexpr int kCellWidth = 8; // "512:255" and a space
constexpr int kHeaderLines = 3;

} // namespace

void CMonitorState::AddUpdate(uint32_t nowMs) {
  ++mUpdates;
  mLastUpdateMs = nowMs;
  mRecent.push_back(nowMs);
  UpdatesPerSecond(nowMs); // keeps the window bounded
}

size_t CMonitorState::UpdatesPerSecond(uint32_t nowMs) {
  while (!mRecent.empty() && nowMs - mRecent.front() >= kRateWindowMs) mRecent.pop_front();
  return mRecent.size();
}

std::vector<std::string> MonitorViewLines(CMonitorState &state, uint32_t nowMs, int columns, int rows) {
  // The floors keep perRow at least 1, so the division below is never by zero, and leave room for
  // one grid row.
  columns = std::max(columns, kCellWidth);
  rows = std::max(rows, kHeaderLines + 1);
  std::vector<std::string> lines;
  char text[256];

  std::snprintf(text, sizeof text, "Beamcatch  universe %d (net %d, subnet %d, universe %d)  interface %s  %s%s",
                state.mUniverse, artnet_port_address_net(uint16_t(state.mUniverse)), state.mSubnet, state.mUniverseLow,
                state.mInterface.empty() ? "-" : state.mInterface.c_str(), state.mActive ? "ACTIVE" : "not active",
                state.mSync ? "  SYNC" : "");
  lines.push_back(Fit(text, columns));

  std::string since = "never";
  if (state.mLastUpdateMs) {
    std::snprintf(text, sizeof text, "%.2f s ago", double(nowMs - *state.mLastUpdateMs) / 1000.0);
    since = text;
  }
  std::snprintf(text, sizeof text, "updates/s %zu  last update %s  total %llu  (Ctrl-C quits)",
                state.UpdatesPerSecond(nowMs), since.c_str(), static_cast<unsigned long long>(state.mUpdates));
  lines.push_back(Fit(text, columns));
  lines.emplace_back();

  const int perRow = columns / kCellWidth;
  const size_t cells = state.mLevels.size();
  const size_t gridRows = (cells + size_t(perRow) - 1) / size_t(perRow);
  size_t roomRows = size_t(rows - kHeaderLines);
  bool clipped = gridRows > roomRows;
  // Example: 24 rows and 80 columns give 21 rows of 10 cells. 512 channels need 52 rows, so 20
  // rows show 200 channels and the last line says 312 more.
  if (clipped) --roomRows; // the last line says what is missing
  size_t shown = 0;
  for (size_t r = 0; r < std::min(gridRows, roomRows); ++r) {
    std::string line;
    for (int c = 0; c < perRow && shown < cells; ++c, ++shown) {
      const CChannelLevel &cell = state.mLevels[shown];
      std::snprintf(text, sizeof text, "%3u:%-3d ", unsigned(cell.mChannel), int(cell.mLevel));
      line += text;
    }
    lines.push_back(Fit(line, columns));
  }
  if (clipped) {
    std::snprintf(text, sizeof text, "... %zu more channels (enlarge the terminal)", cells - shown);
    lines.push_back(Fit(text, columns));
  }
  if (cells == 0 && lines.size() < size_t(rows)) lines.push_back(Fit("(no channels listed)", columns));
  return lines;
}

std::optional<uint32_t> ChannelOfOutputName(const std::string &name) {
  unsigned channel = 0;
  int end = 0;
  // %n stores the number of characters read, so trailing text such as "chan 12x" fails the length
  // check.
  if (std::sscanf(name.c_str(), "chan %u%n", &channel, &end) != 1 || size_t(end) != name.size()) return std::nullopt;
  return channel;
}

} // namespace corvala
