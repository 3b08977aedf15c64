// The Corvala host interface: the records the host and an actor plug-in
// exchange, the actor functions the host calls and the services it offers.
// Plug-ins see nothing of the host but this header.
#pragma once

#include <cstddef>
#include <cstdint>

// Four-character codes: first character in the most significant byte.
constexpr uint32_t FourCharCode(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
         uint32_t(uint8_t(code[3]));
}

constexpr int16_t kCorvNoError = 0;
// Results of the stand-in host when a plug-in asks for something it cannot have.
constexpr int16_t kCorvErrBadActor = -1;
constexpr int16_t kCorvErrBadIndex = -2;
constexpr int16_t kCorvErrBadArgument = -3;

// Property kinds; the actor itself is kind 0 when asking for help.
constexpr uint8_t kPropertyTypeActor = 0;
constexpr uint8_t kPropertyTypeInput = 1;
constexpr uint8_t kPropertyTypeOutput = 2;

// The service message.
constexpr uint32_t kServiceMessageMask = 0x80;

// Value type tags.
constexpr uint16_t kValueTypeNone = 0;
constexpr uint16_t kValueTypeBool = 1;
constexpr uint16_t kValueTypeInt = 2;
constexpr uint16_t kValueTypeFloat = 3;
constexpr uint16_t kValueTypeString = 6;

// A string block starts with a header that belongs to the host; the text follows.
constexpr size_t kStringValueHeaderSize = 8;

struct Value {
  uint16_t type;
  // Pointer-wide so that u.str holds a whole pointer on 64-bit hosts. The
  // initializer clears all of it: zeroing only ival would leave the upper half
  // of str as it was.
  union {
    int32_t ival;
    float fval;
    char *str = nullptr;
  } u;
};

struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

struct ActorPictInfo {
  uint8_t mLoaded; // non-zero once a picture is loaded
  uint8_t mReserved;
  int16_t mPictureNumber;
  uint32_t mHostPicture;
  int16_t mWidth;
  int16_t mHeight;
};

struct ActorInfo;
struct CorvalaCallbacks;
struct ControlInfo; // the host's, never looked into
using MessageReceiverRef = void *;

struct CorvalaParameters {
  CorvalaCallbacks *mCallbacks;
  uint32_t mCurrentTime; // host time in milliseconds
  void *mHostPrivate;
};

// Every actor's PluginInfo starts with these two fields.
struct PluginInfoHead {
  ActorInfo *mActorInfo;
  MessageReceiverRef mMessageReceiver;
};

// Actor functions.
using GetParameterStringProc = const char *(*)(CorvalaParameters *ip, ActorInfo *inActorInfo);
using GetHelpStringProc = void (*)(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType,
                                   uint16_t inPropertyIndex1, char *outParamaterString, uint32_t inMaxCharacters);
using CreateActorProc = void (*)(CorvalaParameters *ip, ActorInfo *ioActorInfo);
using DisposeActorProc = void (*)(CorvalaParameters *ip, ActorInfo *ioActorInfo);
using ActivateActorProc = void (*)(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inActivate);
using HandlePropertyChangeValueProc = void (*)(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inPropertyIndex1,
                                               Value *inOldValue, Value *inNewValue, uint8_t inFlag);
using GetActorDefinedAreaProc = uint8_t (*)(CorvalaParameters *ip, ActorInfo *inActorInfo, int16_t *outTopAreaWidth,
                                            int16_t *outTopAreaMinHeight, int16_t *outBotAreaHeight,
                                            int16_t *outBotAreaMinWidth);
using DrawActorDefinedAreaProc = void (*)(CorvalaParameters *ip, ActorInfo *inActorInfo, void *inUnused,
                                          uint16_t inActorDefinedAreaPart, uint16_t inUnusedWord, Rect *inADAArea,
                                          Rect *inUnusedRect, uint8_t inSelected);
using PropertyGetPopupMenuInfoProc = void (*)(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType,
                                              uint16_t inPropertyIndex1, char *outMenuItemsString,
                                              uint32_t inMenuItemsStringBufferSize, uint32_t *outCurrentlySelectedItem);
using PropertyPopupMenuSelectProc = uint8_t (*)(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType,
                                                uint16_t inPropertyIndex1, int32_t inMenuIndex1,
                                                const char *inSelectedItem, Value *outValue);
// A slot whose function this interface does not describe.
using OtherActorProc = void (*)();

// The refcon is pointer-wide: it carries the instance's ActorInfo*.
using MessageReceiverProc = void (*)(CorvalaParameters *ip, uint32_t inMessageMask, uint16_t inPortIndex1,
                                     const uint8_t *inData, uint32_t inLength, intptr_t inRefCon);

struct ActorInfo {
  uint32_t mActorClass;
  uint32_t mActorID;
  uint32_t mHostWord; // 256 from every actor; its meaning is the host's
  const char *mActorName;
  void *mHostActorRef;
  void *mActorDataPtr;
  GetParameterStringProc mGetParameterString;
  GetHelpStringProc mGetHelpString;
  CreateActorProc mCreateActor;
  DisposeActorProc mDisposeActor;
  ActivateActorProc mActivateActor;
  OtherActorProc mUntouchedSlot1;
  HandlePropertyChangeValueProc mHandlePropertyChangeValue;
  OtherActorProc mNulledSlots1[4];
  OtherActorProc mUntouchedSlot2;
  GetActorDefinedAreaProc mGetActorDefinedArea;
  DrawActorDefinedAreaProc mDrawActorDefinedArea;
  OtherActorProc mNulledSlot2;
  OtherActorProc mUntouchedSlots3[2];
  PropertyGetPopupMenuInfoProc mPropertyGetPopupMenuInfo;
  PropertyPopupMenuSelectProc mPropertyPopupMenuSelect;
};

// Host services, in the order of the host's table.
struct CorvalaCallbacks {
  MessageReceiverRef (*CreateMessageReceiver)(MessageReceiverProc inProc, uint16_t inZero, uint32_t inMessageMask,
                                              ActorInfo *inActorInfo, ControlInfo *inControl, intptr_t inRefCon);
  void (*DisposeMessageReceiver)(MessageReceiverRef inReceiver);
  Value *(*GetInputPropertyValue)(void *inHostActorRef, int32_t inIndex1);
  int16_t (*SetOutputPropertyValue)(void *inHostActorRef, uint16_t inIndex1, const Value *inValue);
  uint32_t (*GetHelpStringIndex)(void *inHostActorRef, uint8_t inPropertyType, uint16_t inIndex1);
  int16_t (*AddProperty)(void *inHostActorRef, uint8_t inPropertyType, uint32_t inPropertyID, uint32_t inTemplateID,
                         char *inDisplayName, uint32_t inWord1, uint32_t inWord2, uint32_t inWord3, uint32_t inWord4,
                         Value *inMinimum, Value *inMaximum, Value *inInitial, uint32_t inWord5, uint32_t inWord6,
                         uint32_t inWord7);
  int16_t (*RemoveProperty)(void *inHostActorRef, uint8_t inPropertyType, uint16_t inIndex1);
  int16_t (*GetPropertyCount)(void *inHostActorRef, uint8_t inPropertyType, uint32_t *outCount);
  void *(*AllocateMemory)(uint32_t inByteCount, uint8_t inClear);
  void (*FreeMemory)(void *inMemory);
  void (*AssertionFailed)(const char *inExpression, const char *inModule, int32_t inLine);
  void (*LoadActorPicture)(ActorInfo *inActorInfo, int16_t inPictureNumber, ActorPictInfo *outPict);
  void (*DrawActorPicture)(ActorInfo *inActorInfo, uint8_t inSelected, Rect *inArea, ActorPictInfo *inPict);
  void (*CreateStringValue)(const char *inText, Value *outValue);
  void (*ReleaseValue)(Value *ioValue);
  void (*SetPropertyDisplayName)(void *inHostActorRef, uint8_t inPropertyType, uint16_t inIndex1, const char *inName);
};

// The exported entry point every plug-in provides.
using GetActorInfoProc = void (*)(void *inUnused, ActorInfo *outActorParams);
constexpr const char *kEntryPointName = "GetActorInfo";
