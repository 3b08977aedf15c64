// Record's and play's lines; see capture_view.h.
#include "cli/views/capture_view.h"

#include <cstdio>

namespace corvala {

namespace {

// One decimal in seconds: 12,345,678 us is "12.3 s".
std::string Seconds(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", double(us) / 1e6);
  return text;
}

std::string Size(uint64_t bytes) {
  char text[32];
  // Decimal units: 56,800 bytes is "56.8 kB" and 2,500,000 is "2.5 MB".
  if (bytes < 1000000) std::snprintf(text, sizeof text, "%.1f kB", double(bytes) / 1e3);
  else std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
  return text;
}

std::string Count(uint64_t n, const char *one, const char *many) {
  // Only exactly one takes the singular; zero reads "0 frames".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string RecordProgressLine(const CRecordCounts &c) {
  // Milliseconds become microseconds in 64 bits, so a long recording does not overflow. The frame
  // count includes ArtSync packets.
  return Seconds(int64_t(c.mElapsedMs) * 1000) + "  " + Count(c.mDmx + c.mSync, "frame", "frames") + "  " +
         Count(c.mUniverses, "universe", "universes") + "  " + Size(c.mBytes);
}

std::string RecordSummaryLine(const CRecordCounts &c, const std::string &path) {
  return "recorded " + std::to_string(c.mDmx) + " ArtDmx and " + std::to_string(c.mSync) + " ArtSync of " +
         Count(c.mUniverses, "universe", "universes") + " in " + Seconds(int64_t(c.mElapsedMs) * 1000) + " to " +
         path + " (" + Size(c.mBytes) + ")";
}

std::string PlayProgressLine(const CPlayCounts &c) {
  std::string line = Seconds(c.mPositionUs);
  // A total of -1 (unknown) leaves out the " of" part.
  if (c.mTotalUs >= 0) line += " of " + Seconds(c.mTotalUs);
  // mLoops counts passes after the first, so the second pass shows "loop 2" and the first pass
  // shows no loop at all.
  if (c.mLoops > 0) line += " (loop " + std::to_string(c.mLoops + 1) + ")";
  return line + "  " + Count(c.mDmx + c.mSync, "frame", "frames") + "  " +
         Count(c.mUniverses, "universe", "universes");
}

std::string PlaySummaryLine(const CPlayCounts &c) {
  std::string line = "played " + std::to_string(c.mDmx) + " ArtDmx and " + std::to_string(c.mSync) +
                     " ArtSync of " + Count(c.mUniverses, "universe", "universes");
  // Each skip reason is printed even when its count is zero.
  line += "; skipped " + std::to_string(c.mNotArtNetUdp) + " not Art-Net UDP, " + std::to_string(c.mFragments) +
          " fragments, " + std::to_string(c.mOtherArtNet) + " other Art-Net; clamped " +
          std::to_string(c.mClamped) + " ArtDmx";
  // Send failures appear only when there were some.
  if (c.mSendFailures > 0) line += "; " + std::to_string(c.mSendFailures) + " not sent (send failed)";
  return line + "; timing error median " + std::to_string(c.mMedianErrorUs) + " us, p99 " +
         std::to_string(c.mP99ErrorUs) + " us";
}

} // namespace corvala
