// The plug-in side glue against a recording callback table: entry point,
// help copy, string outputs, assertion reports and Value text.
#include "host/assertion.h"
#include "host/entry.h"
#include "host/help.h"
#include "host/outputs.h"
#include "host/text.h"
#include "support/actor_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A host that records what the glue asks of it.
struct FakeHost {
  // These are static because the callback table holds plain function pointers that have no
  // context. sHelpIndex is what HelpIndex returns, and HelpInto sets it before each copy.
  static inline uint32_t sHelpIndex = 0;
  // Holds every host call in order; the constructor clears it.
  static inline std::vector<std::string> sCalls;
  static inline Value sLastSet{};
  static inline std::string sLastSetText;

  static uint32_t HelpIndex(void *ref, uint8_t type, uint16_t index1) {
    // The ref is written in decimal, so the fixture's 0x1234 is recorded as "4660".
    sCalls.push_back("help " + std::to_string(reinterpret_cast<uintptr_t>(ref)) + " " + std::to_string(type) + " " +
                     std::to_string(index1));
    return sHelpIndex;
  }
  static void CreateString(const char *text, Value *out) {
    // Records whether the glue zeroed the Value before asking for a string; the string output test
    // requires "create cleared".
    sCalls.push_back(out->type == 0 && out->u.str == nullptr ? "create cleared" : "create dirty");
    // A single static block, so each created string overwrites the last one. Its header bytes are
    // set to 'H', and the text starts after kStringValueHeaderSize, where StringValueText reads.
    static char block[256];
    std::memset(block, 'H', kStringValueHeaderSize);
    // The bound leaves the block's last byte unwritten, and static storage is zero-filled, so the
    // text is always terminated.
    std::strncpy(block + kStringValueHeaderSize, text, sizeof block - kStringValueHeaderSize - 1);
    out->type = kValueTypeString;
    out->u.str = block;
  }
  static int16_t SetOutput(void *, uint16_t index1, const Value *v) {
    sCalls.push_back("set " + std::to_string(index1));
    sLastSet = *v;
    // The text is copied now because the block is overwritten by the next CreateString.
    sLastSetText = StringValueText(v);
    // Returns 7 so the test can see that SetStringOutput passes the host's result back.
    return 7;
  }
  static void Release(Value *v) {
    sCalls.push_back(v->u.str != nullptr ? "release" : "release empty");
    ClearValue(v);
  }
  static void Assertion(const char *expr, const char *module, int32_t line) {
    sCalls.push_back(std::string("assert ") + expr + " | " + module + " | " + std::to_string(line));
  }

  // Value-initialised, so every callback the constructor does not set stays null.
  CorvalaCallbacks mCallbacks{};
  CorvalaParameters mParams{};
  ActorInfo mActor{};

  FakeHost() {
    sCalls.clear();
    mCallbacks.GetHelpStringIndex = &HelpIndex;
    mCallbacks.CreateStringValue = &CreateString;
    mCallbacks.SetOutputPropertyValue = &SetOutput;
    mCallbacks.ReleaseValue = &Release;
    mCallbacks.AssertionFailed = &Assertion;
    mParams.mCallbacks = &mCallbacks;
    mActor.mHostActorRef = reinterpret_cast<void *>(uintptr_t(0x1234));
  }
};

// Copies one help entry into a buffer of `size` bytes followed by guard bytes.
std::string HelpInto(FakeHost &host, std::span<const char *const> table, uint32_t index, uint32_t size,
                     bool *guardIntact) {
  // HelpIndex will return this index, so the glue looks it up in the table.
  FakeHost::sHelpIndex = index;
  // Eight '#' guard bytes follow the `size` bytes the copy may use; guardIntact is true only if
  // none of them changed.
  std::vector<char> buffer(size + 8, '#');
  CopyHelpString(&host.mParams, &host.mActor, kPropertyTypeOutput, 3, table, buffer.data(), size);
  *guardIntact = std::all_of(buffer.begin() + size, buffer.end(), [](char c) { return c == '#'; });
  // With size 0, buffer[0] is already the first guard byte.
  if (size == 0) return buffer[0] == '#' ? "<untouched>" : "<written>";
  const void *nul = std::memchr(buffer.data(), '\0', size);
  // The string is built only once a NUL has been found within `size`, so it never reads into the
  // guards.
  return nul == nullptr ? "<unterminated>" : std::string(buffer.data());
}

TEST(HelpCopy, EveryEntryOfBothTablesAtEveryBoundary) {
  FakeHost host;
  for (std::span<const char *const> table :
       {std::span<const char *const>(hosttest::kReceiverHelp), std::span<const char *const>(hosttest::kSenderHelp)}) {
    for (uint32_t index = 0; index < table.size(); ++index) {
      const std::string text = table[index];
      const uint32_t len = uint32_t(text.size());
      struct Case {
        uint32_t mSize;
        std::string mExpected;
      } cases[] = {
          {0, "<untouched>"}, {1, ""},           {2, text.substr(0, 1)}, {len, text.substr(0, len - 1)},
          {len + 1, text},    {len + 100, text},
      };
      for (const Case &c : cases) {
        bool guardIntact = false;
        EXPECT_EQ(HelpInto(host, table, index, c.mSize, &guardIntact), c.mExpected)
            << "index " << index << " size " << c.mSize;
        EXPECT_TRUE(guardIntact) << "index " << index << " size " << c.mSize;
      }
    }
  }
}

TEST(HelpCopy, AsksTheHostWithTheActorsReferenceAndGivesEmptyBeyondTheTable) {
  FakeHost host;
  // Indices 11 and above lie past the receiver table and must come back as empty help.
  for (uint32_t index : {11u, 12u, 1000u, 0xFFFFFFFFu}) {
    bool guardIntact = false;
    EXPECT_EQ(HelpInto(host, hosttest::kReceiverHelp, index, 64, &guardIntact), "") << index;
    EXPECT_TRUE(guardIntact);
  }
  // The host sees the actor's ref (0x1234 = 4660), the output type (2) and index1 3, as HelpInto
  // passes them.
  EXPECT_EQ(FakeHost::sCalls.back(), "help 4660 2 3");
  bool guardIntact = false;
  EXPECT_EQ(HelpInto(host, hosttest::kSenderHelp, 11, 64, &guardIntact), ""); // one past the sender's last
}

TEST(HelpCopy, NullBufferOrMissingHostWritesNothingAndDoesNotCrash) {
  FakeHost host;
  // A null buffer with a non-zero size must write nothing.
  CopyHelpString(&host.mParams, &host.mActor, 0, 0, hosttest::kSenderHelp, nullptr, 100);
  char buffer[8] = "xxxxxxx";
  CopyHelpString(nullptr, &host.mActor, 0, 0, hosttest::kSenderHelp, buffer, sizeof buffer);
  // Without parameters there is no host to ask, but the buffer is still emptied.
  EXPECT_STREQ(buffer, "");
  EXPECT_STREQ(HelpTextAt(hosttest::kSenderHelp, 0), hosttest::kSenderHelp[0]);
}

TEST(CopyText, BoundedAndAlwaysTerminated) {
  struct Case {
    const char *mSource;
    size_t mCapacity;
    const char *mExpected;
    size_t mCopied;
  } cases[] = {
      {"abc", 1, "", 0},     {"abc", 3, "ab", 2}, {"abc", 4, "abc", 3},
      {"abc", 10, "abc", 3}, {nullptr, 5, "", 0}, {"", 5, "", 0},
  };
  for (const Case &c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // The capacity includes the terminator, and the return value counts only the characters
    // copied: "abc" into 3 gives "ab" and returns 2.
    EXPECT_EQ(CopyText(buffer, c.mCapacity, c.mSource), c.mCopied);
    EXPECT_STREQ(buffer, c.mExpected);
    // The '#' fill makes any write at buffer[capacity] visible; the largest capacity, 10, stays
    // inside the 16 bytes.
    EXPECT_EQ(buffer[c.mCapacity], '#') << "wrote past capacity " << c.mCapacity;
  }
  char untouched = '#';
  // A capacity of 0 must not write even the terminator.
  EXPECT_EQ(CopyText(&untouched, 0, "abc"), 0u);
  EXPECT_EQ(untouched, '#');
}

TEST(StringValueText, NullStrIsNoTextNeverRead) {
  Value none{};
  none.type = kValueTypeString;
  // With a null str the result is nullptr and not the header offset added to null.
  EXPECT_EQ(StringValueText(&none), nullptr);
  EXPECT_EQ(StringValueText(nullptr), nullptr);
  // The 8 bytes before "hello" play the header, so this test takes kStringValueHeaderSize to be 8.
  char block[] = "HEADER!!hello";
  Value some{};
  some.type = kValueTypeString;
  some.u.str = block;
  EXPECT_STREQ(StringValueText(&some), "hello");
}

// A number input arrives with its value in u; read as a pointer it would be
// followed into nowhere.
TEST(TextOf, OnlyAStringValueHasText) {
  char block[] = "HEADER!!hello";
  Value text{};
  text.type = kValueTypeString;
  text.u.str = block;
  EXPECT_STREQ(TextOf(&text), "hello");
  Value noText{};
  noText.type = kValueTypeString;
  EXPECT_EQ(TextOf(&noText), nullptr);
  EXPECT_EQ(TextOf(nullptr), nullptr);
  for (uint16_t type : {kValueTypeNone, kValueTypeBool, kValueTypeInt, kValueTypeFloat}) {
    Value number{};
    number.type = type;
    // A number stored in u must not be read as a pointer, so TextOf has to check the type first.
    number.u.ival = 0x1234;
    EXPECT_EQ(TextOf(&number), nullptr) << "type " << type;
  }
}

TEST(StringOutput, ClearCreateSetReleaseInThatOrder) {
  FakeHost host;
  EXPECT_EQ(SetStringOutput(&host.mParams, &host.mActor, 2, "10.0.0.7"), 7); // the host's result comes back
  // The Value is zeroed before the create, then set, then released; any other order fails.
  EXPECT_EQ(FakeHost::sCalls, (std::vector<std::string>{"create cleared", "set 2", "release"}));
  EXPECT_EQ(FakeHost::sLastSetText, "10.0.0.7");
  FakeHost::sCalls.clear();
  SetStringOutput(&host.mParams, &host.mActor, 2, nullptr);
  // Null text still sets an output, as an empty string.
  EXPECT_EQ(FakeHost::sLastSetText, "");
  // Null parameters return kCorvErrBadArgument instead of calling the host.
  EXPECT_EQ(SetStringOutput(nullptr, &host.mActor, 2, "x"), kCorvErrBadArgument);
}

TEST(AssertionReport, PassesTextModuleAndLineAndSurvivesAMissingHost) {
  FakeHost host;
  // The two failing checks must stay on the next two lines, because their reports are compared
  // with line and line + 1.
  int line = __LINE__ + 1;
  CORV_CHECK(&host.mParams, 1 + 1 == 3, "Beamcatch");
  CORV_CHECK_TEXT(&host.mParams, false, "info != NULL", "ArtNet Manager");
  // A true condition reports nothing, so only two calls are expected.
  CORV_CHECK(&host.mParams, true, "Beamcatch");
  EXPECT_EQ(FakeHost::sCalls, (std::vector<std::string>{
                                  "assert 1 + 1 == 3 | Beamcatch | " + std::to_string(line),
                                  "assert info != NULL | ArtNet Manager | " + std::to_string(line + 1),
                              }));
  ReportAssertion(static_cast<const CorvalaParameters *>(nullptr), "x", "y", 1);
  ReportAssertion(&host.mParams, nullptr, nullptr, 2);
  // Null texts are passed on as empty strings, and the line number is passed as given.
  EXPECT_EQ(FakeHost::sCalls.back(), "assert  |  | 2");
}

// These stubs are only compared by address.
const char *ParamString(CorvalaParameters *, ActorInfo *) { return "x"; }
void Nop(CorvalaParameters *, ActorInfo *) {}
void Activate(CorvalaParameters *, ActorInfo *, uint8_t) {}
void PopupInfo(CorvalaParameters *, ActorInfo *, uint8_t, uint16_t, char *, uint32_t, uint32_t *) {}
uint8_t PopupSelect(CorvalaParameters *, ActorInfo *, uint8_t, uint16_t, int32_t, const char *, Value *) { return 0; }

TEST(EntryPoint, FillsItsSlotsNullsTheNamedOnesAndTouchesNothingElse) {
  for (bool withPopup : {false, true}) {
    ActorInfo info;
    // The 0xEE fill makes every byte that FillActorInfo writes differ from `before`; the fields it
    // must leave alone are compared byte for byte.
    std::memset(&info, 0xEE, sizeof info);
    ActorInfo before = info;
    CActorEntry entry{FourCharCode("comm"),
                      FourCharCode("ArNR"),
                      "Beamcatch",
                      &ParamString,
                      nullptr,
                      &Nop,
                      &Nop,
                      &Activate,
                      nullptr,
                      nullptr,
                      nullptr};
    if (withPopup) {
      entry.mActorID = FourCharCode("ANSN");
      entry.mPropertyGetPopupMenuInfo = &PopupInfo;
      entry.mPropertyPopupMenuSelect = &PopupSelect;
    }
    FillActorInfo(entry, &info);
    // FourCharCode puts the first character in the highest byte: "comm" becomes 0x636F6D6D.
    EXPECT_EQ(info.mActorClass, 0x636F6D6Du);
    EXPECT_EQ(info.mActorID, withPopup ? 0x414E534Eu : 0x41724E52u);
    // mHostWord is 256 whatever the entry holds.
    EXPECT_EQ(info.mHostWord, 256u);
    EXPECT_STREQ(info.mActorName, "Beamcatch");
    EXPECT_EQ(info.mGetParameterString, &ParamString);
    EXPECT_EQ(info.mActivateActor, &Activate);
    for (OtherActorProc slot : info.mNulledSlots1) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(info.mNulledSlot2, nullptr);
    // The host's own fields and the slots an actor leaves alone keep their bytes.
    EXPECT_EQ(std::memcmp(&info.mHostActorRef, &before.mHostActorRef, sizeof info.mHostActorRef), 0);
    EXPECT_EQ(std::memcmp(&info.mActorDataPtr, &before.mActorDataPtr, sizeof info.mActorDataPtr), 0);
    EXPECT_EQ(std::memcmp(&info.mUntouchedSlot1, &before.mUntouchedSlot1, sizeof info.mUntouchedSlot1), 0);
    EXPECT_EQ(std::memcmp(&info.mUntouchedSlot2, &before.mUntouchedSlot2, sizeof info.mUntouchedSlot2), 0);
    EXPECT_EQ(std::memcmp(&info.mUntouchedSlots3, &before.mUntouchedSlots3, sizeof info.mUntouchedSlots3), 0);
    if (withPopup) {
      EXPECT_EQ(info.mPropertyGetPopupMenuInfo, &PopupInfo);
      EXPECT_EQ(info.mPropertyPopupMenuSelect, &PopupSelect);
    } else {
      // Null popup procs leave both slots with their old bytes; this compare takes the two slots
      // to be adjacent.
      EXPECT_EQ(std::memcmp(&info.mPropertyGetPopupMenuInfo, &before.mPropertyGetPopupMenuInfo, 2 * sizeof(void *)), 0);
    }
  }
  // A null ActorInfo returns without writing anything.
  FillActorInfo(CActorEntry{}, nullptr); // no ActorInfo: nothing to fill, no crash
}

} // namespace
