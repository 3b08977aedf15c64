// What the nodes of one interface address share within a plug-in, besides
// the engine ring's sockets: one discovery poll per interval, one look at
// the sockets per service tick and one ArtSync per tick that sent synced
// frames, however many instances and pages use them.
#pragma once

#include "nodes/host_tick.h"

#include <cstdint>

// Discovery polls go out this often on an interface: often enough for the
// menu and named sending to follow a node, and every node on the network
// answers each poll with a reply per page.
constexpr uint32_t kDiscoveryPollIntervalMs = 500;

class CInterfaceShare {
public:
  // True once per interval of the host's ms clock, at once the first time;
  // a wrapping difference, so that polls go on across the clock's wrap.
  bool PollDue(uint32_t inNowMs);
  // Whether the caller reads the sockets now: at the first service message
  // of each host tick on this interface (CHostTick; ioMark is the caller's
  // own mark). The others of that tick find its data.
  bool ReadDue(uint32_t &ioMark, uint32_t inNowMs) { return mReadTick.Begin(ioMark, inNowMs); }
  // A synced frame went out on the interface in this host tick.
  void NoteSyncedFrame() { mSyncPending = true; }
  // At a new tick: whether the last one owes its ArtSync, asked once.
  bool TakeSyncDue() {
    const bool due = mSyncPending;
    mSyncPending = false;
    return due;
  }

private:
  bool mPolled = false;
  uint32_t mNextPollTime = 0;
  CHostTick mReadTick;
  bool mSyncPending = false;
};
