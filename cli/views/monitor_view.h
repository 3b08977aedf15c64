// What `corvala monitor` knows about the receiver it runs, and the screen it
// draws from that on a terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace corvala {

struct CChannelLevel {
  uint32_t mChannel;
  int32_t mLevel;
};

class CMonitorState {
public:
  static constexpr uint32_t kRateWindowMs = 1000;

  // One data_rcv update at host time nowMs.
  void AddUpdate(uint32_t nowMs);
  // Updates within the last second before nowMs.
  size_t UpdatesPerSecond(uint32_t nowMs);

  int mUniverse = 0; // as asked
  std::string mInterface;
  bool mActive = false;
  bool mSync = false; // the source holds the node's outputs with ArtSync
  int mSubnet = 0;
  int mUniverseLow = 0;
  uint64_t mUpdates = 0;
  std::optional<uint32_t> mLastUpdateMs;
  std::vector<CChannelLevel> mLevels; // the listed channels as the outputs show them

private:
  std::deque<uint32_t> mRecent;
};

// The screen: a status header, then the channels as a grid of
// "channel:level" cells. At most `rows` lines of at most `columns`
// characters, so that drawing it never scrolls.
std::vector<std::string> MonitorViewLines(CMonitorState &state, uint32_t nowMs, int columns, int rows);

// "chan 12" to 12; nothing for any other name.
std::optional<uint32_t> ChannelOfOutputName(const std::string &name);

} // namespace corvala
