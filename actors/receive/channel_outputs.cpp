/*
 * Keeps the receiver's channel outputs in step with the parsed channel list and the port's DMX
 * frame. ChangeChannelList installs a new list and calls MatchChannelOutputs, which makes the
 * host's output count equal the fixed five plus one output per listed channel, keeping at least
 * one. ShowNewDMXData then writes frame bytes to those outputs by list position, and ShowSyncMode
 * renames data_rcv. All of them read mChanList, mChanCount and the port through the shared
 * PluginInfo record.
 */
#include "actors/receive/channel_outputs.h"

#include "actors/receive/channel_list.h"
#include "actors/receive/output_ids.h"
#include "host/assertion.h"
#include "host/outputs.h"
#include "host/text.h"
#include "nodes/artnet_port.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

constexpr uint32_t kTemplateOutputId = FourCharCode("ot01");
// An empty list keeps the first channel output, unnamed and never set: it is
// the template for the outputs added when channels are listed again.
constexpr const char *kUnusedChannelOutputName = "chan_0";

Value IntValue(int32_t v) {
  Value value;
  ClearValue(&value);
  value.type = kValueTypeInt;
  value.u.ival = v;
  return value;
}

} // namespace

// Text that is missing is reported and ignored. A failed allocation also leaves the old list and
// outputs as they were, so mChanList and mChanCount always change together.
void ChangeChannelList(CorvalaParameters *ip, PluginInfo *info, const Value *inNewValue) {
  const char *text = TextOf(inNewValue);
  if (text == nullptr) {
    ReportAssertion(ip, "inNewValue->u.str != NULL", kActorName, __LINE__);
    return;
  }
  std::vector<uint32_t> *list = nullptr;
  try {
    list = new std::vector<uint32_t>(ParseChannelList(text));
  } catch (const std::bad_alloc &) {
    list = nullptr;
  }
  CORV_CHECK_TEXT(ip, list != nullptr, "info->mChanList != NULL", kActorName);
  if (list == nullptr) return;
  delete info->mChanList;
  info->mChanList = list;
  info->mChanCount = uint32_t(list->size());
  MatchChannelOutputs(ip, info);
}

void MatchChannelOutputs(CorvalaParameters *ip, PluginInfo *info) {
  CorvalaCallbacks &cb = *ip->mCallbacks;
  void *ref = info->mActorInfo->mHostActorRef;

  uint32_t count = 0;
  int16_t err = cb.GetPropertyCount(ref, kPropertyTypeOutput, &count);
  CORV_CHECK_TEXT(ip, err == kCorvNoError && count >= kFixedOutputValues + 1,
                  "err == kCorvNoError && propCount >= kFixedOutputValues+1", kActorName);
  // have counts the channel outputs now present and want counts those needed; an empty list still
  // wants one, so the template output survives.
  const uint32_t have = count > kFixedOutputValues ? count - kFixedOutputValues : 0;
  const uint32_t want = std::max<uint32_t>(info->mChanCount, 1);
  uint32_t present = count; // outputs the host holds now, as far as we know

  // New outputs take the next index1 values after the current last one, with ids from
  // ChannelOutputId and kTemplateOutputId as their model. Their provisional "chan N" names count
  // positions and are replaced below. Example: count 8 and five listed channels add outputs 9 and
  // 10.
  for (uint32_t i = have + kFixedOutputValues + 1; i <= want + kFixedOutputValues; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "chan %d", int(i - kFixedOutputValues));
    Value minimum = IntValue(0);
    Value maximum = IntValue(255);
    Value initial = IntValue(0);
    err = cb.AddProperty(ref, kPropertyTypeOutput, ChannelOutputId(ip, int32_t(i)), kTemplateOutputId, name, 0, 1, 1, 1,
                         &minimum, &maximum, &initial, 0, 0, 0);
    CORV_CHECK_TEXT(ip, err == kCorvNoError, "err == noErr", kActorName);
    if (err == kCorvNoError) ++present;
  }
  // Outputs are removed from the highest index down, so the lower indexes that remain keep their
  // numbers. Example: count 10 and an empty list remove outputs 10 down to 7.
  for (uint32_t i = count; i >= want + kFixedOutputValues + 1; --i) {
    err = cb.RemoveProperty(ref, kPropertyTypeOutput, uint16_t(i));
    CORV_CHECK_TEXT(ip, err == kCorvNoError, "err == noErr", kActorName);
    if (err == kCorvNoError) --present;
  }

  // Only outputs that exist are renamed: an add the host refused left a gap.
  if (info->mChanCount == 0) {
    if (present >= kFirstChannelOutput)
      cb.SetPropertyDisplayName(ref, kPropertyTypeOutput, kFirstChannelOutput, kUnusedChannelOutputName);
    return;
  }
  // Output k + kFirstChannelOutput is named after entry k of the list, so "10-12,15" names outputs
  // 6..9 "chan 10" to "chan 15".
  for (uint32_t k = 0; k < info->mChanCount && k + kFirstChannelOutput <= present; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "chan %d", int((*info->mChanList)[k]));
    cb.SetPropertyDisplayName(ref, kPropertyTypeOutput, uint16_t(k + kFirstChannelOutput), name);
  }
}

void ShowNewDMXData(CorvalaParameters *ip, PluginInfo *info) {
  const CArtNetPort *port = info->mArtNetPort;
  const int32_t count = port->mDMXDataCount;
  // The port's frame counter is compared with the last one shown; RebuildNode and DropNode reset
  // mLastDataCount to 0, so the first frame of a new port is shown. The caller makes sure the port
  // is not null.
  if (count == info->mLastDataCount) return;
  if (info->mChanList != nullptr) {
    for (uint32_t k = 0; k < info->mChanCount; ++k) {
      uint32_t channel = (*info->mChanList)[k];
      // Channels are numbered from 1 and mDMXData from 0, hence channel - 1.
      SetNumberOutput(ip, info->mActorInfo, uint16_t(k + kFirstChannelOutput), kValueTypeInt,
                      port->mDMXData[channel - 1]);
    }
  }
  SetNumberOutput(ip, info->mActorInfo, kOutDataReceived, kValueTypeInt, 1);
  info->mLastDataCount = count;
}

void ShowSyncMode(CorvalaParameters *ip, PluginInfo *info) {
  const bool sync = info->mArtNetPort != nullptr && info->mArtNetPort->InSyncMode();
  // The cached mShownSync limits the host rename to the moments when the state changes.
  if (sync == info->mShownSync) return;
  info->mShownSync = sync;
  ip->mCallbacks->SetPropertyDisplayName(info->mActorInfo->mHostActorRef, kPropertyTypeOutput, kOutDataReceived,
                                         sync ? "data_rcv (sync)" : "data_rcv");
}
