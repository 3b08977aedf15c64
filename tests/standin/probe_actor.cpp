// HostProbe: a small actor that uses every host service, driven through its
// "command" input, so that the host boundary can be tested without the real
// actors.
#include "host/assertion.h"
#include "host/entry.h"
#include "host/help.h"
#include "host/picture.h"
#include "host/outputs.h"
#include "host/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The name given to the host and used as the source text of every assertion this probe reports.
constexpr const char *kActorName = "HostProbe";

// Ids are 1-based and follow the order of the INPROP and OUTPROP rows below; the enums and the
// string must stay in step.
enum : uint16_t { kInCommand = 1, kInLevel, kInRate, kInEnabled, kInText };
enum : uint16_t { kOutActive = 1, kOutText, kOutLevel, kOutTicks, kOutNow, kOutCount, kOutFired, kOutChan0 };

// Tab-separated rows, each ending in a CR: direction, name, four-character code, type, unit,
// minimum, maximum and default, with '*' where a bound is left open. The text input row carries
// three more fields.
const char sPropertyDefinitionString[] =
    "INPROP\t\tcommand\t\t\tcmnd\tstring\t\ttext\t\t\t\t*\t\t*\t\t\r"
    "INPROP\t\tlevel\t\t\tlevl\tint\t\t\tnumber\t\t\t\t0\t\t255\t\t7\r"
    "INPROP\t\trate\t\t\trate\tfloat\t\thertz,number\t\t0.0\t\t999.0\t60.0\r"
    "INPROP\t\tenabled\t\t\tenab\tbool\t\tonoff\t\t\t\t0\t\t1\t\t1\r"
    "INPROP\t\ttext\t\t\ttext\tstring\t\ttext\t\t\t\t*\t\t*\t\tprobe\t\t*\t\t*\t\t1\r"
    "OUTPROP\tactive\t\t\tactv\tbool\t\tonoff\t\t\t\t0\t\t1\t\t0\r"
    "OUTPROP\ttext_out\t\ttxto\tstring\t\ttext\t\t\t\t*\t\t*\t\t\r"
    "OUTPROP\tlevel_out\t\tlvlo\tint\t\t\tnumber\t\t\t\t0\t\t255\t\t0\r"
    "OUTPROP\tticks\t\t\ttick\tint\t\t\tnumber\t\t\t\t*\t\t*\t\t0\r"
    "OUTPROP\tnow\t\t\t\tnowt\tint\t\t\tnumber\t\t\t\t*\t\t*\t\t0\r"
    "OUTPROP\tcount\t\t\tcnt_\tint\t\t\tnumber\t\t\t\t*\t\t*\t\t0\r"
    "OUTPROP\tfired\t\t\tfire\tbool\t\ttrig\t\t\t\t0\t\t1\t\t0\r"
    "OUTPROP\tchan_0\t\t\tot01\tint\t\t\tnumber\t\t\t\t0\t\t255\t\t0\r";

// Fourteen texts: the actor first, then the five inputs and the eight outputs in id order.
const char *const sHelpStrings[] = {
    "Exercises every host service so that the host can be tested without the real actors.",
    "A command: add NAME, remove N, rename N NAME, count, fire, assert, input N, set N VALUE.",
    "An integer copied to 'level out'.",
    "A rate in hertz, kept.",
    "A switch, kept.",
    "A text copied to 'text out'.",
    "On while the probe is active.",
    "The last 'text' input, or the answer of an 'input' command.",
    "The last 'level' input.",
    "Service messages received since activation.",
    "Host time of the last service message.",
    "Output count after a 'count' command.",
    "Fires on a 'fire' command.",
    "The first channel output; 'add' appends more like it.",
};

// The per-instance state, placed in memory from the host. The head supplies the back pointer to
// ActorInfo and the message receiver.
struct ProbeInfo : PluginInfoHead {
  int32_t mTicks;
  int32_t mLevel;
  float mRate;
  bool mEnabled;
  uint32_t mAdded; // outputs added so far, for their ids
};

// Returns null for a null actor or one whose creation failed, which turns the other hooks into
// no-ops.
ProbeInfo *InfoOf(ActorInfo *a) { return a != nullptr ? static_cast<ProbeInfo *>(a->mActorDataPtr) : nullptr; }

// Returns the host's error code, so callers can route it into the check in RunCommand.
int16_t SetIntOutput(CorvalaParameters *ip, ActorInfo *a, uint16_t index1, uint16_t type, int32_t v) {
  Value value;
  ClearValue(&value);
  value.type = type;
  value.u.ival = v;
  return ip->mCallbacks->SetOutputPropertyValue(a->mHostActorRef, index1, &value);
}

const char *GetParameterString(CorvalaParameters *, ActorInfo *) { return sPropertyDefinitionString; }

void GetHelpString(CorvalaParameters *ip, ActorInfo *a, uint8_t type, uint16_t index1, char *out, uint32_t max) {
  CopyHelpString(ip, a, type, index1, sHelpStrings, out, max);
}

// The memory comes from the host and is constructed in place. If allocation fails, mActorDataPtr
// is never set and every later hook returns early.
void CreateActor(CorvalaParameters *ip, ActorInfo *a) {
  void *memory = ip->mCallbacks->AllocateMemory(sizeof(ProbeInfo), 1);
  CORV_CHECK_TEXT(ip, memory != nullptr, "info != NULL", kActorName);
  if (memory == nullptr) return;
  // Checks byte by byte, before construction, that the host's memory arrives zeroed, and reports
  // through the host if it does not.
  const unsigned char *bytes = static_cast<const unsigned char *>(memory);
  bool cleared = true;
  for (size_t i = 0; i < sizeof(ProbeInfo); ++i) cleared = cleared && bytes[i] == 0;
  CORV_CHECK_TEXT(ip, cleared, "memory cleared", kActorName);
  ProbeInfo *info = new (memory) ProbeInfo{};
  info->mActorInfo = a;
  a->mActorDataPtr = info;
}

// Clearing the pointer makes a second dispose do nothing.
void DisposeActor(CorvalaParameters *ip, ActorInfo *a) {
  ProbeInfo *info = InfoOf(a);
  if (info == nullptr) return;
  ip->mCallbacks->FreeMemory(info);
  a->mActorDataPtr = nullptr;
}

// Only service messages are counted.
void ReceiveMessage(CorvalaParameters *ip, uint32_t mask, uint16_t, const uint8_t *, uint32_t, intptr_t refCon) {
  if ((mask & kServiceMessageMask) == 0) return;
  // refCon carries the ActorInfo pointer given when the receiver was created in ActivateActor.
  ActorInfo *a = reinterpret_cast<ActorInfo *>(refCon);
  ProbeInfo *info = InfoOf(a);
  CORV_CHECK_TEXT(ip, info != nullptr, "info != NULL", kActorName);
  if (info == nullptr) return;
  ++info->mTicks;
  SetIntOutput(ip, a, kOutTicks, kValueTypeInt, info->mTicks);
  // Host time is truncated to 32 bits for the integer output.
  SetIntOutput(ip, a, kOutNow, kValueTypeInt, int32_t(ip->mCurrentTime));
}

// The active output is written on both activation and deactivation.
void ActivateActor(CorvalaParameters *ip, ActorInfo *a, uint8_t activate) {
  ProbeInfo *info = InfoOf(a);
  if (info == nullptr) return;
  if (activate != 0) {
    // Ticks restart from 0 at each activation.
    info->mTicks = 0;
    info->mMessageReceiver = ip->mCallbacks->CreateMessageReceiver(&ReceiveMessage, 0, kServiceMessageMask, a, nullptr,
                                                                   reinterpret_cast<intptr_t>(a));
    CORV_CHECK_TEXT(ip, info->mMessageReceiver != nullptr, "mMessageReceiver != NULL", kActorName);
  } else if (info->mMessageReceiver != nullptr) {
    // Disposing only a receiver that exists means a failed creation or a repeated deactivation
    // never disposes twice.
    ip->mCallbacks->DisposeMessageReceiver(info->mMessageReceiver);
    info->mMessageReceiver = nullptr;
  }
  SetIntOutput(ip, a, kOutActive, kValueTypeBool, activate != 0 ? 1 : 0);
}

// Writes a description of input index1 to text_out, such as "none", "string probe", "float 60.0"
// or "int 7", cut to 127 characters.
void DescribeInput(CorvalaParameters *ip, ActorInfo *a, int32_t index1) {
  const Value *v = ip->mCallbacks->GetInputPropertyValue(a->mHostActorRef, index1);
  char text[128];
  if (v == nullptr) {
    std::snprintf(text, sizeof text, "none");
  } else if (v->type == kValueTypeString) {
    const char *s = StringValueText(v);
    std::snprintf(text, sizeof text, "string %s", s != nullptr ? s : "(null)");
  } else if (v->type == kValueTypeFloat) {
    std::snprintf(text, sizeof text, "float %.1f", double(v->u.fval));
  } else {
    // Any type other than string and float is printed from ival, labelled "bool" only for the bool
    // type.
    std::snprintf(text, sizeof text, "%s %d", v->type == kValueTypeBool ? "bool" : "int", int(v->u.ival));
  }
  SetStringOutput(ip, a, kOutText, text);
}

// Runs one command word with its arguments. A known word whose arguments fail to parse falls
// through to the unknown-command assertion.
void RunCommand(CorvalaParameters *ip, ActorInfo *a, ProbeInfo *info, const char *command) {
  CorvalaCallbacks &cb = *ip->mCallbacks;
  char verb[16] = {};
  char name[64] = {};
  int n = 0;
  int v = 0;
  // A command of only whitespace does nothing.
  if (std::sscanf(command, "%15s", verb) != 1) return;
  int16_t err = kCorvNoError;
  if (std::strcmp(verb, "add") == 0 && std::sscanf(command, "%*s %63s", name) == 1) {
    char id[5];
    // The count is raised before the code is built, so the first add gets "ot02", following
    // chan_0's "ot01". id holds four characters and the terminator.
    std::snprintf(id, sizeof id, "ot%02u", unsigned(++info->mAdded + 1) % 100);
    Value lo, hi, init;
    ClearValue(&lo);
    ClearValue(&hi);
    ClearValue(&init);
    lo.type = hi.type = init.type = kValueTypeInt;
    hi.u.ival = 255;
    // The four characters are packed with id[0] in the top byte.
    uint32_t code = (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) |
                    (uint32_t(uint8_t(id[2])) << 8) | uint32_t(uint8_t(id[3]));
    // Adds an integer output with range 0 to 255, passing chan_0's code "ot01" as the second code.
    err = cb.AddProperty(a->mHostActorRef, kPropertyTypeOutput, code, FourCharCode("ot01"), name, 0, 1, 1, 1, &lo, &hi,
                         &init, 0, 0, 0);
  } else if (std::strcmp(verb, "remove") == 0 && std::sscanf(command, "%*s %d", &n) == 1) {
    err = cb.RemoveProperty(a->mHostActorRef, kPropertyTypeOutput, uint16_t(n));
  } else if (std::strcmp(verb, "rename") == 0 && std::sscanf(command, "%*s %d %63s", &n, name) == 2) {
    // The host's result is not checked here, so a rename never reports an error.
    cb.SetPropertyDisplayName(a->mHostActorRef, kPropertyTypeOutput, uint16_t(n), name);
  } else if (std::strcmp(verb, "count") == 0) {
    uint32_t count = 0;
    err = cb.GetPropertyCount(a->mHostActorRef, kPropertyTypeOutput, &count);
    SetIntOutput(ip, a, kOutCount, kValueTypeInt, int32_t(count));
  } else if (std::strcmp(verb, "fire") == 0) {
    // Sets the trigger output to 1.
    err = SetIntOutput(ip, a, kOutFired, kValueTypeBool, 1);
  } else if (std::strcmp(verb, "assert") == 0) {
    // 4242 is a fixed number that tests can look for in the reported assertion.
    ReportAssertion(ip, "probe != NULL", kActorName, 4242);
  } else if (std::strcmp(verb, "input") == 0 && std::sscanf(command, "%*s %d", &n) == 1) {
    DescribeInput(ip, a, n);
  } else if (std::strcmp(verb, "set") == 0 && std::sscanf(command, "%*s %d %d", &n, &v) == 2) {
    // Any output index can be written with an integer, whatever that output's declared type.
    err = SetIntOutput(ip, a, uint16_t(n), kValueTypeInt, v);
  } else {
    // Unknown or malformed commands are reported through the host as a failed assertion.
    ReportAssertion(ip, "known command", kActorName, __LINE__);
  }
  // A nonzero error from any host call above is reported once, here.
  CORV_CHECK_TEXT(ip, err == kCorvNoError, "err == noErr", kActorName);
}

void HandlePropertyChangeValue(CorvalaParameters *ip, ActorInfo *a, uint16_t index1, Value *, Value *inNewValue,
                               uint8_t) {
  // Hooks can run before creation has succeeded, and a change can come with no new value.
  ProbeInfo *info = InfoOf(a);
  if (info == nullptr || inNewValue == nullptr) return;
  switch (index1) {
  case kInCommand: {
    const char *text = StringValueText(inNewValue); // null u.str: no command
    if (text != nullptr && text[0] != '\0') RunCommand(ip, a, info, text);
    break;
  }
  case kInLevel:
    // The level is kept and echoed to level_out.
    info->mLevel = inNewValue->u.ival;
    SetIntOutput(ip, a, kOutLevel, kValueTypeInt, info->mLevel);
    break;
  case kInRate:
    info->mRate = inNewValue->u.fval;
    break;
  case kInEnabled:
    // Any nonzero value counts as on.
    info->mEnabled = inNewValue->u.ival != 0;
    break;
  case kInText:
    // The text is passed on as it is, including a null text.
    SetStringOutput(ip, a, kOutText, StringValueText(inNewValue));
    break;
  default:
    break;
  }
}

// The category code, the actor code, the name and the hooks the host calls.
const CActorEntry kEntry = {
    FourCharCode("comm"),  FourCharCode("HPrb"), kActorName,     &GetParameterString,        &GetHelpString,
    &CreateActor,          &DisposeActor,        &ActivateActor, &HandlePropertyChangeValue, &GetActorDefinedArea,
    &DrawActorDefinedArea,
};

} // namespace

// Exports kEntry to the host through the entry-point macro.
CORVALA_ACTOR_ENTRY_POINT(kEntry)
