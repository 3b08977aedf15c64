// What `corvala scan` has seen: the ArtDmx sources per Port-Address with their
// rates, the nodes that answered its polls, and the hints drawn from both. No
// sockets and no clock of its own: every call takes the time in milliseconds.
// The views of it are in scan_view.h, the command in cmd_scan.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvala {

// A name from the network: up to its terminator or the end of its field,
// characters other than printable ASCII shown as '?', so that no name can move
// the cursor of a terminal or break a JSON string.
std::string PrintableName(const uint8_t *field, size_t size);

// One node that answered a poll. mBindIndex: where the reply gives one.
struct CScanNode {
  std::string mName;
  uint32_t mAddress = 0; // network order
  std::optional<int> mBindIndex;
  std::vector<uint16_t> mUniverses; // Port-Addresses of its output ports
};

// One sender on one Port-Address, as the views show it.
struct CScanSourceRow {
  uint32_t mAddress = 0; // network order
  std::string mName;     // of the node at that address, when one answered
  double mFps = 0;
  uint32_t mLastMs = 0; // since its last frame
  int mLength = 0;
  int mNonZero = 0;
  bool mSilent = false;
};

struct CScanUniverseRow {
  uint16_t mPortAddress = 0;
  std::vector<CScanSourceRow> mSources;
};

struct CScanNodeRow {
  CScanNode mNode;
  bool mSentNow = false; // one of its universes has a source that is not silent
};

// Everything the views draw, at one moment.
struct CScanSnapshot {
  std::string mInterface;
  std::vector<CScanUniverseRow> mUniverses;    // by Port-Address
  std::vector<CScanSourceRow> mNotPortAddress; // frames whose Net byte has bit 7 set
  std::vector<CScanNodeRow> mNodes;            // by address, then BindIndex
  std::vector<std::string> mHints;
  uint64_t mDropped = 0; // frames left out because the table was full
};

class CScanModel {
public:
  // Past these (the row of frames with no Port-Address counted as one) the
  // table takes no new Port-Address or source; their frames
  // are counted as dropped, so a flood of universes keeps memory bounded.
  static constexpr size_t kMaxUniverses = 256;
  static constexpr size_t kMaxSourcesPerUniverse = 16;
  // A source silent this long leaves the table, which makes room again.
  static constexpr uint32_t kForgetMs = 30000;
  static constexpr uint32_t kRateWindowMs = 3000;

  // One ArtDmx. portAddress: SubUni and Net as sent; length: the channels
  // that arrived (at most 512).
  void AddFrame(uint32_t nowMs, uint32_t from, uint16_t portAddress, const uint8_t *data, int length);
  void SetNodes(std::vector<CScanNode> nodes);
  CScanSnapshot Snapshot(uint32_t nowMs, const std::string &interfaceAddress);

private:
  static constexpr uint32_t kBucketMs = 100;
  static constexpr size_t kBuckets = kRateWindowMs / kBucketMs;

  struct CSource {
    uint32_t mFirstMs = 0, mLastMs = 0;
    uint32_t mIntervalMs = 0; // smoothed time between frames
    int mLength = 0, mNonZero = 0;
    // Frames per kBucketMs, the slot of bucket b at b % kBuckets.
    std::array<uint32_t, kBuckets> mBucket{}, mCount{};
  };
  // Port-Address, or kNotPortAddress; then the sender's address.
  using CKey = std::pair<int32_t, uint32_t>;
  static constexpr int32_t kNotPortAddress = -1;

  CScanSourceRow Row(uint32_t address, const CSource &source, uint32_t nowMs) const;
  void Forget(uint32_t nowMs);

  std::map<CKey, CSource> mSources;
  std::map<int32_t, size_t> mSourcesPerUniverse;
  std::vector<CScanNode> mNodes;
  uint64_t mDropped = 0;
  uint32_t mLastForgetMs = 0;
};

} // namespace corvala
