/*
 * Loads plug-in libraries, builds instances from their property tables and answers the plug-ins'
 * service callbacks through one static table. Calls into a plug-in are made inside a CCallScope,
 * and each callback finds its host through the thread-local Current() and checks actor references
 * against the set of created instances. Service rounds call each live receiver that asks for
 * service messages; receivers ended during a round are only marked dead and leave the list once no
 * round is dispatching. Memory blocks and string values made through the callbacks are tracked so
 * that Shutdown can report and free what was left, and every misuse found is kept as a note.
 */
#include "standin/host.h"

#include "host/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvala {

// Aggregate initialisation is positional, so this order has to follow the field order of
// CorvalaCallbacks.
CorvalaCallbacks CHost::sCallbacks = {
    &CHost::CbCreateMessageReceiver, &CHost::CbDisposeMessageReceiver,
    &CHost::CbGetInputPropertyValue, &CHost::CbSetOutputPropertyValue,
    &CHost::CbGetHelpStringIndex,    &CHost::CbAddProperty,
    &CHost::CbRemoveProperty,        &CHost::CbGetPropertyCount,
    &CHost::CbAllocateMemory,        &CHost::CbFreeMemory,
    &CHost::CbAssertionFailed,       &CHost::CbLoadActorPicture,
    &CHost::CbDrawActorPicture,      &CHost::CbCreateStringValue,
    &CHost::CbReleaseValue,          &CHost::CbSetPropertyDisplayName,
};

// Per thread, so each thread sees only the host whose call is under way there.
thread_local CHost *CHost::sCurrent = nullptr;

CHost *CHost::Current() { return sCurrent; }

// mParams is what every plug-in call receives: the callback table, the clock time at construction
// and this host.
CHost::CHost(CClock &clock) : mClock(clock), mParams{&sCallbacks, clock.NowMs(), this} {}

CHost::~CHost() { Shutdown(); }

void CHost::Note(std::string text) { mNotes.push_back(std::move(text)); }

// Refuses after shutdown; otherwise opens the library, lets its entry point fill the identity, and
// rejects it without a definition string, with one that does not parse, or with create, dispose or
// activate unset. A rejected record is freed with its library by the unique_ptr.
CPlugin *CHost::Load(const std::string &path, CLoadError *outError) {
  if (mShutDown) {
    if (outError != nullptr) *outError = {CLoadFailure::kNotAPlugin, "host already shut down"};
    return nullptr;
  }
  auto library = CPluginLibrary::Open(path, outError);
  if (!library) return nullptr;
  std::unique_ptr<CPlugin> plugin(new CPlugin(std::move(library)));
  CCallScope scope(*this);
  plugin->mLibrary->EntryPoint()(nullptr, &plugin->mIdentity);
  if (plugin->mIdentity.mActorName != nullptr) plugin->mName = plugin->mIdentity.mActorName;
  const char *definition = nullptr;
  if (plugin->mIdentity.mGetParameterString != nullptr)
    definition = plugin->mIdentity.mGetParameterString(&mParams, &plugin->mIdentity);
  std::string why;
  std::optional<CPropertyTable> table;
  if (definition == nullptr) {
    why = "no property definition string";
  } else {
    plugin->mDefinitionString = definition;
    table = ParsePropertyDefinitions(plugin->mDefinitionString, &why);
    if (table)
      why.clear();
    else
      why = "bad property definition string, " + why;
  }
  // This reason replaces any earlier one, so a plug-in with both faults is reported for its actor
  // functions.
  if (plugin->mIdentity.mCreateActor == nullptr || plugin->mIdentity.mDisposeActor == nullptr ||
      plugin->mIdentity.mActivateActor == nullptr)
    why = "GetActorInfo left actor functions unset";
  if (!why.empty()) {
    if (outError != nullptr) *outError = {CLoadFailure::kNotAPlugin, "not a plug-in (" + why + ")"};
    return nullptr;
  }
  // table holds a value here: why can only be empty when the definition parsed.
  plugin->mProperties = std::move(*table);
  mPlugins.push_back(std::move(plugin));
  return mPlugins.back().get();
}

// An instance starts from the plug-in's property table and takes its own only when its definition
// string differs in content and parses.
CInstance *CHost::CreateInstance(CPlugin &plugin) {
  if (mShutDown || !plugin.mLibrary) return nullptr;
  mInstances.push_back(std::unique_ptr<CInstance>(new CInstance(*this, plugin)));
  CInstance &inst = *mInstances.back();
  // Registered before any plug-in call so FromRef accepts this instance during creation.
  mInstanceRefs.insert(&inst);
  CCallScope scope(*this);
  const char *definition = nullptr;
  if (inst.mInfo.mGetParameterString != nullptr) definition = inst.mInfo.mGetParameterString(&mParams, &inst.mInfo);
  inst.mProperties = plugin.mProperties;
  if (definition == nullptr || plugin.mDefinitionString != definition) {
    std::string why;
    auto table = definition != nullptr ? ParsePropertyDefinitions(definition, &why) : std::nullopt;
    if (table)
      inst.mProperties = std::move(*table);
    else
      Note("instance's property definition string unusable; keeping the plug-in's");
  }
  // Inputs and outputs are built in table order, so property index1 is the position plus one.
  for (const CPropertyDef &def : inst.mProperties.mInputs)
    inst.mInputs.push_back(CStoredValue::FromField(def.mType, def.mInitial));
  for (const CPropertyDef &def : inst.mProperties.mOutputs) {
    COutput out;
    out.mCode = def.mCode;
    out.mId = def.mId;
    out.mName = out.mDisplayName = def.mName;
    out.mType = def.mType;
    out.mIsTrigger = def.IsTrigger();
    out.mValue = CStoredValue::FromField(def.mType, def.mInitial);
    inst.mOutputs.push_back(std::move(out));
  }
  // Created only after inputs and outputs exist, so callbacks made during creation can read and
  // set them.
  inst.mInfo.mCreateActor(&mParams, &inst.mInfo);
  return &inst;
}

void CHost::DeliverInput(CInstance &inst, uint16_t index1, Value *oldValue) {
  if (inst.mInfo.mHandlePropertyChangeValue == nullptr) return;
  CCallScope scope(*this);
  // index1 is 1-based; the plug-in gets the old value given and the stored current one.
  inst.mInfo.mHandlePropertyChangeValue(&mParams, &inst.mInfo, index1, oldValue, inst.mInputs[index1 - 1].Ptr(), 0);
}

// After activation every input is delivered once with an empty old value; the loop stops early if
// a delivery deactivates the instance.
void CHost::Activate(CInstance &inst) {
  if (inst.mActive || inst.mDisposed) return;
  {
    CCallScope scope(*this);
    inst.mInfo.mActivateActor(&mParams, &inst.mInfo, 1);
  }
  inst.mActive = true;
  for (uint16_t i = 1; i <= inst.mInputs.size() && inst.mActive; ++i) {
    Value none{};
    DeliverInput(inst, i, &none);
  }
}

// Any receiver still live with this instance's info as refCon is ended and noted, then swept
// unless a round is dispatching.
void CHost::Deactivate(CInstance &inst) {
  if (!inst.mActive) return;
  {
    CCallScope scope(*this);
    inst.mInfo.mActivateActor(&mParams, &inst.mInfo, 0);
  }
  inst.mActive = false;
  for (CReceiver &r : mReceivers) {
    if (r.mLive && r.mRefCon == reinterpret_cast<intptr_t>(&inst.mInfo)) {
      Note("message receiver still registered after deactivation");
      r.mLive = false;
      mReceiversEnded = true;
    }
  }
  SweepReceivers();
}

// Deactivates first, so the plug-in always sees activation off before dispose.
void CHost::Dispose(CInstance &inst) {
  if (inst.mDisposed) return;
  Deactivate(inst);
  {
    CCallScope scope(*this);
    inst.mInfo.mDisposeActor(&mParams, &inst.mInfo);
  }
  inst.mDisposed = true;
}

// mShutDown is set first so Load and CreateInstance refuse from now on; instances go in reverse
// creation order, leftovers are reported before the receiver list is cleared, and libraries close
// in reverse load order.
void CHost::Shutdown() {
  if (mShutDown) return;
  mShutDown = true;
  for (auto it = mInstances.rbegin(); it != mInstances.rend(); ++it) Dispose(**it);
  ReportLeftovers();
  mReceivers.clear();
  // Instances and plug-in records stay for inspection; only the files go.
  for (auto it = mPlugins.rbegin(); it != mPlugins.rend(); ++it) (*it)->mLibrary.reset();
}

void CHost::ReportLeftovers() {
  if (!mAllocations.empty()) {
    Note(std::to_string(mAllocations.size()) + " memory block(s) never freed");
    // Blocks the plug-in never freed are freed here so they do not outlive the host.
    for (auto &[p, size] : mAllocations) std::free(p);
    mAllocations.clear();
  }
  if (!mStringBlocks.empty()) {
    Note(std::to_string(mStringBlocks.size()) + " string value(s) never released");
    // Clearing the map destroys the string blocks it owns.
    mStringBlocks.clear();
  }
  for (const CReceiver &r : mReceivers) {
    if (r.mLive) Note("message receiver never disposed");
  }
}

// Calls each live receiver asking for service messages and returns how many were called;
// mDispatching keeps sweeps from removing entries while the loop walks them.
size_t CHost::Service() {
  CCallScope scope(*this);
  ++mDispatching;
  size_t called = 0;
  // Receivers registered during this round wait for the next one.
  auto end = mReceivers.end();
  // The last entry is fixed before the loop, so receivers a procedure adds are not reached until
  // the next round; an empty list makes last equal end and skips the loop.
  auto last = mReceivers.empty() ? end : std::prev(end);
  for (auto it = mReceivers.begin(); it != end; ++it) {
    if (it->mLive && (it->mMask & kServiceMessageMask) != 0 && it->mProc != nullptr) {
      it->mProc(&mParams, kServiceMessageMask, 0, nullptr, 0, it->mRefCon);
      ++called;
    }
    // Stops at the recorded last entry even though newly added ones follow it.
    if (it == last) break;
  }
  --mDispatching;
  SweepReceivers();
  return called;
}

void CHost::SweepReceivers() {
  // Receivers that ended during a round leave the list after it; a round in
  // which none ended walks the list once.
  if (!mReceiversEnded || mDispatching != 0) return;
  mReceivers.remove_if([](const CReceiver &r) { return !r.mLive; });
  mReceiversEnded = false;
}

size_t CHost::ReceiverCount() const {
  size_t n = 0;
  for (const CReceiver &r : mReceivers) n += r.mLive ? 1 : 0;
  return n;
}

CInstance *CHost::FromRef(void *hostActorRef) {
  // A lookup, not a walk: services are called per output set, and a rig has
  // many instances.
  if (mInstanceRefs.count(hostActorRef) != 0) {
    auto *inst = static_cast<CInstance *>(hostActorRef);
    // A disposed instance's reference is refused and noted like an unknown one.
    if (!inst->mDisposed) return inst;
  }
  Note("service called with an unknown actor reference");
  return nullptr;
}

// ---- services ----

MessageReceiverRef CHost::CbCreateMessageReceiver(MessageReceiverProc proc, uint16_t, uint32_t mask,
                                                  ActorInfo *actorInfo, ControlInfo *, intptr_t refCon) {
  CHost *host = Current();
  if (host == nullptr || proc == nullptr) return nullptr;
  // mReceivers is a list, so the address of the new entry stays valid as the ref while others are
  // added; refCon is kept for Deactivate's check.
  host->mReceivers.push_back({proc, mask, actorInfo, refCon, true});
  return &host->mReceivers.back();
}

void CHost::CbDisposeMessageReceiver(MessageReceiverRef ref) {
  CHost *host = Current();
  if (host == nullptr || ref == nullptr) return;
  for (CReceiver &r : host->mReceivers) {
    // Only a live receiver matches, so disposing one twice is noted as unknown.
    if (&r == ref && r.mLive) {
      r.mLive = false;
      host->mReceiversEnded = true;
      // Removed at once unless a round is dispatching, in which case Service sweeps afterwards.
      host->SweepReceivers();
      return;
    }
  }
  host->Note("DisposeMessageReceiver of an unknown receiver");
}

Value *CHost::CbGetInputPropertyValue(void *ref, int32_t index1) {
  CHost *host = Current();
  CInstance *inst = host != nullptr ? host->FromRef(ref) : nullptr;
  // Indexes outside 1 to the input count give null.
  if (inst == nullptr || index1 < 1 || size_t(index1) > inst->mInputs.size()) return nullptr;
  return inst->mInputs[index1 - 1].Ptr();
}

int16_t CHost::CbSetOutputPropertyValue(void *ref, uint16_t index1, const Value *value) {
  CHost *host = Current();
  CInstance *inst = host != nullptr ? host->FromRef(ref) : nullptr;
  if (inst == nullptr) return kCorvErrBadActor;
  if (value == nullptr) return kCorvErrBadArgument;
  if (index1 < 1 || index1 > inst->mOutputs.size()) return kCorvErrBadIndex;
  COutput &out = inst->mOutputs[index1 - 1];
  // Each set is counted, trigger outputs also count a fire, and the optional hook runs after the
  // value is stored.
  out.mValue.Assign(*value);
  ++out.mSetCount;
  if (out.mIsTrigger) ++out.mFireCount;
  if (host->mOnOutput) host->mOnOutput(*inst, index1);
  return kCorvNoError;
}

uint32_t CHost::CbGetHelpStringIndex(void *ref, uint8_t type, uint16_t index1) {
  CHost *host = Current();
  CInstance *inst = host != nullptr ? host->FromRef(ref) : nullptr;
  if (inst == nullptr) return kNoHelpIndex;
  size_t inputs = inst->mProperties.mInputs.size();
  switch (type) {
  case kPropertyTypeActor:
    return 0;
  case kPropertyTypeInput:
    // Help indexes run actor 0, inputs 1 to N, then outputs from N + 1: with 3 inputs, output 2
    // gives 5.
    return index1 >= 1 && index1 <= inputs ? index1 : kNoHelpIndex;
  case kPropertyTypeOutput:
    return index1 >= 1 ? uint32_t(inputs + index1) : kNoHelpIndex;
  default:
    return kNoHelpIndex;
  }
}

int16_t CHost::CbAddProperty(void *ref, uint8_t type, uint32_t id, uint32_t templateId, char *name, uint32_t, uint32_t,
                             uint32_t, uint32_t, Value *, Value *, Value *initial, uint32_t, uint32_t, uint32_t) {
  CHost *host = Current();
  CInstance *inst = host != nullptr ? host->FromRef(ref) : nullptr;
  if (inst == nullptr) return kCorvErrBadActor;
  // A preset error makes every add and remove fail with it, before the request is looked at.
  if (host->mPropertyChangeError != kCorvNoError) return host->mPropertyChangeError;
  if (type != kPropertyTypeOutput) return kCorvErrBadArgument;
  COutput out;
  out.mCode = id;
  out.mId = FourCharText(id);
  out.mName = out.mDisplayName = name != nullptr ? name : "";
  out.mType = "int";
  bool haveTemplate = false;
  // The output with the template id lends its type and trigger flag; without one the type stays
  // int. A duplicate id is only noted, and the output is still added.
  for (const COutput &o : inst->mOutputs) {
    if (o.mCode == templateId) {
      out.mType = o.mType;
      out.mIsTrigger = o.mIsTrigger;
      haveTemplate = true;
    }
    if (o.mCode == id) host->Note("AddProperty with an output id already in use: " + out.mId);
  }
  if (!haveTemplate) host->Note("AddProperty with an unknown template id " + FourCharText(templateId));
  if (initial != nullptr)
    out.mValue.Assign(*initial);
  else
    out.mValue = CStoredValue::FromField(out.mType, "");
  inst->mOutputs.push_back(std::move(out));
  return kCorvNoError;
}

int16_t CHost::CbRemoveProperty(void *ref, uint8_t type, uint16_t index1) {
  CHost *host = Current();
  CInstance *inst = host != nullptr ? host->FromRef(ref) : nullptr;
  if (inst == nullptr) return kCorvErrBadActor;
  if (host->mPropertyChangeError != kCorvNoError) return host->mPropertyChangeError;
  if (type != kPropertyTypeOutput) return kCorvErrBadArgument;
  if (index1 < 1 || index1 > inst->mOutputs.size()) return kCorvErrBadIndex;
  // Later outputs move down one, so their index1 values change.
  inst->mOutputs.erase(inst->mOutputs.begin() + (index1 - 1));
  return kCorvNoError;
}

int16_t CHost::CbGetPropertyCount(void *ref, uint8_t type, uint32_t *outCount) {
  CHost *host = Current();
  CInstance *inst = host != nullptr ? host->FromRef(ref) : nullptr;
  if (inst == nullptr) return kCorvErrBadActor;
  if (outCount == nullptr) return kCorvErrBadArgument;
  if (type == kPropertyTypeInput)
    *outCount = uint32_t(inst->mInputs.size());
  else if (type == kPropertyTypeOutput)
    *outCount = uint32_t(inst->mOutputs.size());
  else
    return kCorvErrBadArgument;
  return kCorvNoError;
}

void *CHost::CbAllocateMemory(uint32_t size, uint8_t clear) {
  CHost *host = Current();
  if (host == nullptr) return nullptr;
  // A zero size still gets one byte so the result is a distinct pointer; the map records the size
  // asked for.
  void *p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) return nullptr;
  // Uncleared memory is filled with a pattern so that relying on zeros shows.
  std::memset(p, clear != 0 ? 0 : 0xA5, size == 0 ? 1 : size);
  host->mAllocations[p] = size;
  return p;
}

void CHost::CbFreeMemory(void *p) {
  CHost *host = Current();
  if (host == nullptr || p == nullptr) return;
  auto it = host->mAllocations.find(p);
  // A pointer not in the map is noted and not freed.
  if (it == host->mAllocations.end()) {
    host->Note("FreeMemory of memory the host did not allocate");
    return;
  }
  std::free(p);
  host->mAllocations.erase(it);
}

std::string CAssertionReport::Describe() const {
  return mExpression + " [" + mModule + ", line " + std::to_string(mLine) + "]";
}

void CHost::CbAssertionFailed(const char *expression, const char *module, int32_t line) {
  CAssertionReport report{expression != nullptr ? expression : "", module != nullptr ? module : "", line};
  CHost *host = Current();
  // Without a current host the failure is printed to standard error and not kept.
  if (host == nullptr) {
    std::fprintf(stderr, "corvala: assertion failed: %s\n", report.Describe().c_str());
    return;
  }
  host->mAssertions.push_back(report);
  if (host->mOnAssertion) host->mOnAssertion(report);
}

void CHost::CbLoadActorPicture(ActorInfo *, int16_t number, ActorPictInfo *outPict) {
  CHost *host = Current();
  if (host == nullptr) return;
  if (outPict == nullptr) {
    host->Note("LoadActorPicture without a picture record");
    return;
  }
  *outPict = ActorPictInfo{1, 0, number, uint32_t(number) + 1, kPictureWidth, kPictureHeight};
  // Counts picture loads.
  ++host->mPictureLoads;
}

void CHost::CbDrawActorPicture(ActorInfo *actorInfo, uint8_t selected, Rect *area, ActorPictInfo *pict) {
  CHost *host = Current();
  if (host == nullptr) return;
  // Records whether an area and a picture were passed, copying each or an empty one.
  CDrawRecord draw{actorInfo,       selected,
                   area != nullptr, area != nullptr ? *area : Rect{},
                   pict != nullptr, pict != nullptr ? *pict : ActorPictInfo{}};
  if (pict == nullptr || pict->mLoaded == 0) host->Note("DrawActorPicture without a loaded picture");
  host->mDraws.push_back(draw);
}

void CHost::CbCreateStringValue(const char *text, Value *outValue) {
  CHost *host = Current();
  if (host == nullptr || outValue == nullptr) return;
  // Overwriting a host string not yet released is only noted; the old block stays tracked until
  // released or shutdown.
  if (outValue->type == kValueTypeString && outValue->u.str != nullptr &&
      host->mStringBlocks.count(outValue->u.str) != 0)
    host->Note("CreateStringValue over a string value not yet released");
  auto block = MakeStringBlock(text);
  char *raw = block.get();
  host->mStringBlocks.emplace(raw, std::move(block));
  // The value is cleared before it becomes a string, so a previous value of another type does not
  // remain.
  ClearValue(outValue);
  outValue->type = kValueTypeString;
  outValue->u.str = raw;
}

void CHost::CbReleaseValue(Value *value) {
  CHost *host = Current();
  if (host == nullptr || value == nullptr) return;
  // Only strings the host made are erased from tracking; others are noted, and the value is
  // cleared either way.
  if (value->type == kValueTypeString && value->u.str != nullptr) {
    auto it = host->mStringBlocks.find(value->u.str);
    if (it != host->mStringBlocks.end())
      host->mStringBlocks.erase(it);
    else
      host->Note("ReleaseValue of a string the host did not make");
  }
  ClearValue(value);
}

void CHost::CbSetPropertyDisplayName(void *ref, uint8_t type, uint16_t index1, const char *name) {
  CHost *host = Current();
  CInstance *inst = host != nullptr ? host->FromRef(ref) : nullptr;
  if (inst == nullptr) return;
  // Only existing outputs can be renamed; anything else is noted and ignored.
  if (type != kPropertyTypeOutput || index1 < 1 || index1 > inst->mOutputs.size()) {
    host->Note("SetPropertyDisplayName of a property that does not exist");
    return;
  }
  inst->mOutputs[index1 - 1].mDisplayName = name != nullptr ? name : "";
  if (host->mOnDisplayName) host->mOnDisplayName(*inst, index1);
}

} // namespace corvala
