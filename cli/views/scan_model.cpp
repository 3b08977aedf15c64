// The scan's table of sources and nodes, its rates and its hints.
#include "cli/views/scan_model.h"

#include "artnet/port_address.h"
#include "cli/views/text.h"

#include <algorithm>
#include <set>

namespace corvala {

namespace {

// A source is silent after three of its usual intervals without a frame, but
// never sooner than 1 s, nor later than 4.5 s: Art-Net asks senders to repeat
// unchanged data at least every 4 s.
constexpr uint32_t kMinSilentMs = 1000;
constexpr uint32_t kMaxSilentMs = 4500;
// A source seen for less than the window has its rate spread over at least this span, so its first
// few frames cannot show a huge rate.
constexpr uint32_t kMinRateSpanMs = 1000;

std::string UniverseText(int32_t portAddress) {
  return std::to_string(portAddress) + " (" + PortAddressText(uint16_t(portAddress)) + ")";
}

std::string NodeText(const CScanNode &node) { return "\"" + node.mName + "\" (" + DottedText(node.mAddress) + ")"; }

// Plain mismatches between what the nodes listen to and what is sent.
std::vector<std::string> Hints(const std::set<int32_t> &sent, const std::vector<CScanNodeRow> &nodes) {
  std::vector<std::string> hints;
  for (const CScanNodeRow &row : nodes) {
    for (uint16_t u : row.mNode.mUniverses) {
      if (sent.count(u)) continue;
      const std::string listens = NodeText(row.mNode) + " listens to " + UniverseText(u) + ", which nobody sends; ";
      // Example: a node listening to 1 while only 0 is sent draws the hint that one side counts
      // from 0.
      for (int32_t near : {u - 1, u + 1}) {
        if (sent.count(near))
          hints.push_back(listens + UniverseText(near) +
                          " is sent: one side counts universes from 0, the other from 1?");
      }
      for (int32_t other : sent) {
        // The low byte holds subnet and universe, so this finds the same pair on another Net. One
        // listened universe can yield several hints.
        if ((other & 0xFF) == (u & 0xFF) && other != u)
          hints.push_back(listens + UniverseText(other) + " is sent: the same subnet and universe on Net " +
                          std::to_string(artnet_port_address_net(uint16_t(other))) + ", not " +
                          std::to_string(artnet_port_address_net(u)));
      }
    }
  }
  return hints;
}

} // namespace

std::string PrintableName(const uint8_t *field, size_t size) {
  std::string name;
  for (size_t i = 0; i < size && field[i] != 0; ++i) name += field[i] >= 0x20 && field[i] < 0x7F ? char(field[i]) : '?';
  return name;
}

void CScanModel::AddFrame(uint32_t nowMs, uint32_t from, uint16_t portAddress, const uint8_t *data, int length) {
  // Port-Addresses past the maximum share the kNotPortAddress key, so each sender of them gets a
  // single row.
  const CKey key{portAddress > ARTNET_MAX_PORT_ADDRESS ? kNotPortAddress : int32_t(portAddress), from};
  auto it = mSources.find(key);
  if (it == mSources.end()) {
    auto full = [&] {
      auto u = mSourcesPerUniverse.find(key.first);
      // A new Port-Address is refused when the universe count is at its cap, and a known one when
      // its own sources are.
      return u == mSourcesPerUniverse.end() ? mSourcesPerUniverse.size() >= kMaxUniverses
                                            : u->second >= kMaxSourcesPerUniverse;
    };
    // At most one sweep a millisecond: a flood must not cost a sweep a frame.
    if (full() && nowMs != mLastForgetMs) Forget(nowMs);
    if (full()) {
      ++mDropped;
      return;
    }
    ++mSourcesPerUniverse[key.first];
    it = mSources.emplace(key, CSource{}).first;
    it->second.mFirstMs = nowMs;
    it->second.mLastMs = nowMs;
  }
  CSource &s = it->second;
  const uint32_t gap = nowMs - s.mLastMs;
  // A moving average that weighs the new gap as one eighth: a 40 ms interval followed by a 120 ms
  // gap gives 50. A repeat in the same millisecond leaves the average alone, as does the first
  // frame, whose gap is 0.
  if (gap > 0) s.mIntervalMs = s.mIntervalMs == 0 ? gap : (s.mIntervalMs * 7 + gap) / 8;
  s.mLastMs = nowMs;
  s.mLength = length;
  s.mNonZero = int(std::count_if(data, data + length, [](uint8_t level) { return level != 0; }));
  const uint32_t bucket = nowMs / kBucketMs;
  const size_t slot = bucket % kBuckets;
  // A slot still holding an older bucket is reused from zero. At 12345 ms the bucket is 123 and
  // its slot is 3.
  if (s.mBucket[slot] != bucket) {
    s.mBucket[slot] = bucket;
    s.mCount[slot] = 0;
  }
  ++s.mCount[slot];
}

void CScanModel::SetNodes(std::vector<CScanNode> nodes) {
  std::sort(nodes.begin(), nodes.end(), [](const CScanNode &a, const CScanNode &b) {
    return std::make_pair(AddressValue(a.mAddress), a.mBindIndex.value_or(0)) <
           std::make_pair(AddressValue(b.mAddress), b.mBindIndex.value_or(0));
  });
  mNodes = std::move(nodes);
}

void CScanModel::Forget(uint32_t nowMs) {
  mLastForgetMs = nowMs;
  for (auto it = mSources.begin(); it != mSources.end();) {
    if (nowMs - it->second.mLastMs <= kForgetMs) {
      ++it;
      continue;
    }
    auto count = mSourcesPerUniverse.find(it->first.first);
    // The per-universe count falls with each forgotten source, and a universe left empty frees its
    // place under kMaxUniverses.
    if (--count->second == 0) mSourcesPerUniverse.erase(count);
    it = mSources.erase(it);
  }
}

CScanSourceRow CScanModel::Row(uint32_t address, const CSource &s, uint32_t nowMs) const {
  CScanSourceRow row;
  row.mAddress = address;
  for (const CScanNode &node : mNodes) {
    if (node.mAddress == address && !node.mName.empty()) {
      row.mName = node.mName;
      break;
    }
  }
  row.mLastMs = nowMs - s.mLastMs;
  row.mLength = s.mLength;
  row.mNonZero = s.mNonZero;
  // The limit is three smoothed intervals, clamped: 25 ms gives 1000, 2000 ms gives 4500, and a
  // source with one frame (interval 0) is silent after 1 s.
  row.mSilent = row.mLastMs > std::clamp(3 * s.mIntervalMs, kMinSilentMs, kMaxSilentMs);
  // A source younger than the window: every frame since its first, over at
  // least a second. Else the buckets of the window, the newest still filling.
  const uint32_t elapsed = nowMs - s.mFirstMs, newest = nowMs / kBucketMs;
  uint32_t frames = 0;
  for (size_t i = 0; i < kBuckets; ++i)
    if (s.mCount[i] != 0 && newest - s.mBucket[i] < kBuckets) frames += s.mCount[i];
  const uint32_t spanMs =
      elapsed < kRateWindowMs ? std::max(elapsed, kMinRateSpanMs) : kRateWindowMs - kBucketMs + nowMs % kBucketMs;
  row.mFps = frames * 1000.0 / spanMs;
  return row;
}

CScanSnapshot CScanModel::Snapshot(uint32_t nowMs, const std::string &interfaceAddress) {
  // Forgetting first keeps sources older than kForgetMs out of the snapshot.
  Forget(nowMs);
  CScanSnapshot snap;
  snap.mInterface = interfaceAddress;
  snap.mDropped = mDropped;
  std::set<int32_t> sent;
  for (const auto &[key, source] : mSources) {
    CScanSourceRow row = Row(key.second, source, nowMs);
    if (key.first == kNotPortAddress) {
      snap.mNotPortAddress.push_back(row);
      continue;
    }
    // Only sources that are not silent count as sent, both for mSentNow and for the hints.
    if (!row.mSilent) sent.insert(key.first);
    // The map orders keys by Port-Address, then by sender, so each universe's sources arrive
    // together and a new row starts when the Port-Address changes. The kNotPortAddress key (-1)
    // sorts first and is set apart above.
    if (snap.mUniverses.empty() || snap.mUniverses.back().mPortAddress != key.first)
      snap.mUniverses.push_back({uint16_t(key.first), {}});
    snap.mUniverses.back().mSources.push_back(row);
  }
  for (const CScanNode &node : mNodes) {
    bool sentNow =
        std::any_of(node.mUniverses.begin(), node.mUniverses.end(), [&](uint16_t u) { return sent.count(u) != 0; });
    snap.mNodes.push_back({node, sentNow});
  }
  snap.mHints = Hints(sent, snap.mNodes);
  return snap;
}

} // namespace corvala
