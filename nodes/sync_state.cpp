#include "nodes/sync_state.h"

#include <cstring>

namespace {

// A node in sync mode shows frames as they come again after this long
// without an ArtSync from its source.
constexpr time_t kSyncTimeoutSeconds = 4;

} // namespace

bool CSyncState::HoldsFrame(bool inOneSource, time_t inNow) {
  // Two sources merged, or a source that stopped syncing: frames show as
  // they come, and a synced frame not yet shown is older than this one.
  if (mOn && (!inOneSource || inNow - mLastSync > kSyncTimeoutSeconds)) *this = CSyncState{};
  if (!mOn) return false;
  mHeld = true; // read from the engine's port when the ArtSync comes
  return true;
}

bool CSyncState::Synced(time_t inNow) {
  mOn = true;
  mLastSync = inNow;
  return mHeld; // a flood of ArtSync shows no frame twice
}

void CSyncState::Latch(const uint8_t *inData, int inLength) {
  mLatchedLength = inLength > 512 ? 512 : inLength;
  if (mLatchedLength > 0) std::memcpy(mLatchedData, inData, size_t(mLatchedLength));
  mHeld = false;
  mLatched = true;
}

bool CSyncState::TakeLatched(uint8_t *outData) {
  if (!mLatched) return false;
  if (mLatchedLength > 0) std::memcpy(outData, mLatchedData, size_t(mLatchedLength));
  mLatched = false;
  return true;
}
