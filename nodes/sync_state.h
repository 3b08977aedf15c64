// A receiving slot in sync mode: once its one source has sent ArtSync, the
// frames it sends wait for the next ArtSync, and the synced frame shows at
// the next host tick, for every universe of the plug-in at once.
#pragma once

#include <cstdint>
#include <ctime>

class CSyncState {
public:
  // Whether the frames shown wait for the source's ArtSync.
  bool On() const { return mOn; }
  // A frame came (inOneSource: from a single source, not merged) at engine
  // second inNow: true when it waits for the next ArtSync instead of showing.
  bool HoldsFrame(bool inOneSource, time_t inNow);
  // The port's own source sent ArtSync at inNow: true when a frame came
  // since the last one, to be latched with Latch.
  bool Synced(time_t inNow);
  // Keeps the frame read at the ArtSync (at most 512 slots) for the next tick.
  void Latch(const uint8_t *inData, int inLength);
  // At a new host tick: the latched frame into outData (512 slots), once;
  // true when there was one.
  bool TakeLatched(uint8_t *outData);

private:
  bool mOn = false;
  time_t mLastSync = 0; // engine seconds
  bool mHeld = false;   // a frame came since the last ArtSync
  bool mLatched = false;
  int32_t mLatchedLength = 0;
  uint8_t mLatchedData[512] = {};
};
