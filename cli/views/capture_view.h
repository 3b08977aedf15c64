// The lines record and play print: a progress line redrawn in place on a
// terminal, and the summary at the end. Pure text from counts.
#pragma once

#include <cstdint>
#include <string>

namespace corvala {

struct CRecordCounts {
  uint32_t mElapsedMs = 0;
  uint64_t mDmx = 0, mSync = 0;
  uint32_t mUniverses = 0;
  uint64_t mBytes = 0; // the file's size
};

struct CPlayCounts {
  int64_t mPositionUs = 0;
  int64_t mTotalUs = -1; // unknown: -1
  uint64_t mDmx = 0, mSync = 0;
  uint32_t mUniverses = 0;
  // Packets of the file that were not sent, by reason, and ArtDmx whose
  // Length field said more than they hold.
  uint64_t mNotArtNetUdp = 0, mFragments = 0, mOtherArtNet = 0, mClamped = 0;
  uint64_t mSendFailures = 0;
  int64_t mMedianErrorUs = 0, mP99ErrorUs = 0;
  uint32_t mLoops = 0; // passes through the file after the first
};

// "12.3 s  1234 frames  2 universes  56.8 kB"
std::string RecordProgressLine(const CRecordCounts &counts);
// "recorded 1234 ArtDmx and 12 ArtSync of 2 universes in 12.3 s to FILE (56.8 kB)"
std::string RecordSummaryLine(const CRecordCounts &counts, const std::string &path);

// "12.3 s of 60.0 s  1234 frames  2 universes"
std::string PlayProgressLine(const CPlayCounts &counts);
// What was sent, what was skipped and why, and the timing.
std::string PlaySummaryLine(const CPlayCounts &counts);

} // namespace corvala
