// What the nodes of one interface address share within a plug-in, besides
// the engine ring's sockets: one discovery poll per interval, one look at
// the sockets per service tick, with a bounded read, and one ArtSync per
// tick that sent frames once any has been synced, however many instances
// and pages use them.
#pragma once

#include "nodes/host_tick.h"

#include <cstdint>

// Discovery polls go out this often on an interface: often enough for the
// menu and named sending to follow a node, and every node on the network
// answers each poll with a reply per page.
constexpr uint32_t kDiscoveryPollIntervalMs = 500;

// A sender looks at its interface's sockets this often, not at every host
// tick: it takes no DMX, so what waits there is replies to its polls, polls
// to answer and management traffic (ArtAddress and the like). 20 ms answers
// a poll far within Art-Net's 3 s and before any console stops listening,
// lists a node 20 ms after its reply, a 40th of the poll interval, and holds
// 56 datagrams of 64 other universes at 44 Hz where no socket filter keeps
// DMX out (a Windows socket's 64 KB buffer holds more than twice that). A
// look costs a system call or two; at this interval about a twentieth of
// one per host tick.
constexpr uint32_t kSenderLookIntervalMs = 20;

// Datagrams one read of an interface handles at most (shared out between
// its two sockets); the rest wait for the next host tick. Far above what
// DMX needs (a thousand universes at 44 frames a second are 45 a tick), and
// small enough that a flood of forged replies holds a service message for
// well under a millisecond.
constexpr int kReadBudgetDatagrams = 256;

class CInterfaceShare {
public:
  // True once per interval of the host's ms clock, at once the first time;
  // a wrapping difference, so that polls go on across the clock's wrap.
  bool PollDue(uint32_t inNowMs) { return mPoll.Due(inNowMs); }
  // Whether the caller reads the sockets now: at the first service message
  // of each host tick on this interface (CHostTick; ioMark is the caller's
  // own mark). The others of that tick find its data.
  bool ReadDue(uint32_t &ioMark, uint32_t inNowMs) { return mReadTick.Begin(ioMark, inNowMs); }
  // Whether a sender looks at the sockets now: at once the first time, then
  // once per kSenderLookIntervalMs of host time for every sender on the
  // interface, however fast the host serves them.
  bool LookDue(uint32_t inNowMs) { return mLook.Due(inNowMs); }
  // A frame went out on the interface in this host tick, synced or not.
  // Receivers take sync mode by the sender's address: once one synced frame
  // has gone out from here, every tick that sends frames ends with an
  // ArtSync, or a universe without sync waits for the others' next one.
  void NoteFrame(bool inSynced) {
    mSyncing = mSyncing || inSynced;
    mFramesSent = true;
  }
  // At a new tick, or when the interface's last page closes: whether the
  // last tick owes its ArtSync, asked once.
  bool TakeSyncDue() {
    const bool due = mSyncing && mFramesSent;
    mFramesSent = false;
    return due;
  }

private:
  CHostInterval mPoll{kDiscoveryPollIntervalMs};
  CHostTick mReadTick;
  CHostInterval mLook{kSenderLookIntervalMs};
  bool mSyncing = false;
  bool mFramesSent = false;
};
