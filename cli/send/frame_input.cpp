// Frames from standard input for `corvala send`; see frame_input.h.
#include "cli/send/frame_input.h"

#include "cli/send/frame_text.h"
#include "cli/report.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace corvala {

// Blank lines and lines whose first non-blank character is '#' are skipped, but they still advance
// mLineNumber, so error messages give the true line number.
void CFrameFeed::Line(std::string line) {
  ++mLineNumber;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') return;
  std::string hex;
  std::string error;
  if (!FrameTextFromLine(line, &hex, &error)) {
    PrintError("line " + std::to_string(mLineNumber) + ": " + error);
    // A line that fails to parse leaves the previous frame in place and is not counted.
    return;
  }
  mInst.SetInputFromText("raw_dmx", hex);
  ++mFramesSet;
}

// Read returns false only at end of input or on a read error other than EINTR or EAGAIN. At end of
// input, a last line without a newline is still delivered. For example, the chunk "10FF\n80"
// delivers "10FF" and keeps "80" in mPartial.
bool CFrameFeed::Read() {
  char chunk[65536];
  ssize_t n = read(mFd, chunk, sizeof chunk);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) {
    if (!mPartial.empty()) Line(std::move(mPartial));
    mPartial.clear();
    return false;
  }
  mPartial.append(chunk, size_t(n));
  size_t start = 0;
  for (size_t nl; (nl = mPartial.find('\n', start)) != std::string::npos; start = nl + 1)
    Line(mPartial.substr(start, nl - start));
  mPartial.erase(0, start);
  return true;
}

void CInputClock::SleepUntilMs(uint32_t deadline) {
  for (;;) {
    const uint32_t now = NowMs();
    // An interrupt or a reached end time latches mDone, which ends every later call at once.
    if ((mInterrupted != nullptr && mInterrupted->load()) || (mEndAt && int32_t(now - *mEndAt) >= 0)) mDone.store(true);
    if (mDone.load()) return;
    const int32_t left = int32_t(deadline - now);
    if (mFeed == nullptr) {
      if (left <= 0) return;
      // With no feed, the clock sleeps to whichever comes first, the deadline or the end time; the
      // comparisons use signed differences, so they hold across wraparound.
      mSteady.SleepUntilMs(mEndAt && int32_t(*mEndAt - deadline) < 0 ? *mEndAt : deadline);
      continue;
    }
    // Looked at even when the message is due already, so a loop that runs
    // behind still takes the frames.
    if (InputWaiting(mFeed->Fd(), std::max(left, 0)) && !mFeed->Read()) {
      // Once input ends, the feed is dropped, and if a linger is set, the clock ends that many
      // milliseconds later.
      mFeed = nullptr;
      if (mLingerMs) mEndAt = NowMs() + *mLingerMs;
    }
    if (left <= 0) return;
  }
}

} // namespace corvala
