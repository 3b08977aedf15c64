// The stand-in host: loads plug-ins, keeps their instances and offers every
// service of CorvalaCallbacks. Single-threaded, like the real one.
#pragma once

#include "host/corvala.h"
#include "standin/clock.h"
#include "standin/instance.h"
#include "standin/plugin.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvala {

struct CAssertionReport {
  std::string mExpression;
  std::string mModule;
  int32_t mLine;
  // "EXPRESSION [MODULE, line N]"
  std::string Describe() const;
};

struct CDrawRecord {
  ActorInfo *mActorInfo;
  uint8_t mSelected;
  bool mHasArea;
  Rect mArea;
  bool mHasPicture;
  ActorPictInfo mPicture;
};

class CHost {
public:
  static constexpr int16_t kPictureWidth = 96;
  static constexpr int16_t kPictureHeight = 48;
  static constexpr uint32_t kNoHelpIndex = 0xFFFFFFFF;

  explicit CHost(CClock &clock);
  ~CHost();
  CHost(const CHost &) = delete;
  CHost &operator=(const CHost &) = delete;

  // GetActorInfo and GetParameterString; null with the reason on failure.
  CPlugin *Load(const std::string &path, CLoadError *outError);

  // GetParameterString, CreateActor. Null after Shutdown.
  CInstance *CreateInstance(CPlugin &plugin);
  // ActivateActor(1), then every input's current value.
  void Activate(CInstance &instance);
  void Deactivate(CInstance &instance);
  // Deactivates first when needed, then DisposeActor.
  void Dispose(CInstance &instance);
  // Every instance deactivated and disposed, newest first, then the plug-in
  // files unloaded. Instances and plug-in records stay readable until the
  // host goes, so it can still be asked what happened.
  void Shutdown();

  // One service message to every receiver registered for it, with the
  // clock's time. Returns how many receivers were called.
  size_t Service();

  CorvalaParameters &Parameters() { return mParams; }
  CClock &Clock() { return mClock; }

  const std::vector<CAssertionReport> &Assertions() const { return mAssertions; }
  // What a plug-in did that the host had to refuse or tidy up after.
  const std::vector<std::string> &Notes() const { return mNotes; }
  size_t LiveAllocations() const { return mAllocations.size(); }
  size_t LiveStringValues() const { return mStringBlocks.size(); }
  size_t ReceiverCount() const;
  uint32_t PictureLoads() const { return mPictureLoads; }
  const std::vector<CDrawRecord> &Draws() const { return mDraws; }

  std::function<void(const CAssertionReport &)> mOnAssertion;
  std::function<void(CInstance &, uint16_t index1)> mOnOutput;
  // Called after an output's display name changed.
  std::function<void(CInstance &, uint16_t index1)> mOnDisplayName;
  // While non-zero, AddProperty and RemoveProperty change nothing and return
  // this code, as a host short of memory would.
  int16_t mPropertyChangeError = kCorvNoError;

  // While one exists, the services act for this host (as during every call
  // into a plug-in); for calling the services directly.
  class CCallScope;

private:
  friend class CInstance;
  struct CReceiver {
    MessageReceiverProc mProc;
    uint32_t mMask;
    ActorInfo *mActorInfo;
    intptr_t mRefCon;
    bool mLive;
  };

  void Note(std::string text);
  CInstance *FromRef(void *hostActorRef);
  void SweepReceivers();
  void DeliverInput(CInstance &instance, uint16_t index1, Value *oldValue);
  void ReportLeftovers();

  static CHost *Current();
  static CorvalaCallbacks sCallbacks;
  static thread_local CHost *sCurrent; // one host per thread may be in a call

  // The services.
  static MessageReceiverRef CbCreateMessageReceiver(MessageReceiverProc, uint16_t, uint32_t, ActorInfo *, ControlInfo *,
                                                    intptr_t);
  static void CbDisposeMessageReceiver(MessageReceiverRef);
  static Value *CbGetInputPropertyValue(void *, int32_t);
  static int16_t CbSetOutputPropertyValue(void *, uint16_t, const Value *);
  static uint32_t CbGetHelpStringIndex(void *, uint8_t, uint16_t);
  static int16_t CbAddProperty(void *, uint8_t, uint32_t, uint32_t, char *, uint32_t, uint32_t, uint32_t, uint32_t,
                               Value *, Value *, Value *, uint32_t, uint32_t, uint32_t);
  static int16_t CbRemoveProperty(void *, uint8_t, uint16_t);
  static int16_t CbGetPropertyCount(void *, uint8_t, uint32_t *);
  static void *CbAllocateMemory(uint32_t, uint8_t);
  static void CbFreeMemory(void *);
  static void CbAssertionFailed(const char *, const char *, int32_t);
  static void CbLoadActorPicture(ActorInfo *, int16_t, ActorPictInfo *);
  static void CbDrawActorPicture(ActorInfo *, uint8_t, Rect *, ActorPictInfo *);
  static void CbCreateStringValue(const char *, Value *);
  static void CbReleaseValue(Value *);
  static void CbSetPropertyDisplayName(void *, uint8_t, uint16_t, const char *);

  CClock &mClock;
  CorvalaParameters mParams;
  std::vector<std::unique_ptr<CPlugin>> mPlugins;
  std::vector<std::unique_ptr<CInstance>> mInstances;
  std::unordered_set<void *> mInstanceRefs; // every instance made, as the plug-ins hold it
  std::list<CReceiver> mReceivers;
  int mDispatching = 0;
  bool mReceiversEnded = false; // one is no longer live and still listed
  std::map<void *, uint32_t> mAllocations;
  std::map<char *, std::unique_ptr<char[]>> mStringBlocks;
  std::vector<CAssertionReport> mAssertions;
  std::vector<std::string> mNotes;
  uint32_t mPictureLoads = 0;
  std::vector<CDrawRecord> mDraws;
  bool mShutDown = false;
};

// Services that get no instance (memory, strings, reports) belong to the host
// whose call into the plug-in is under way on this thread: hosts on other
// threads (a benchmark's sender and receiver) keep theirs.
class CHost::CCallScope {
public:
  explicit CCallScope(CHost &host) : mPrevious(sCurrent) {
    sCurrent = &host;
    host.mParams.mCurrentTime = host.mClock.NowMs();
  }
  ~CCallScope() { sCurrent = mPrevious; }
  CCallScope(const CCallScope &) = delete;
  CCallScope &operator=(const CCallScope &) = delete;

private:
  CHost *mPrevious;
};

} // namespace corvala
