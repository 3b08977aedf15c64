/*
 * Implements an actor instance's host side: 1-based access to inputs and outputs, new input values
 * passed on through the host while the instance is active, and calls into the plug-in's help and
 * defined-area procedures. Each such call runs inside a CCallScope, so the services act for this
 * host and the parameters carry the clock's time. A disposed instance takes no new inputs and
 * makes none of these calls.
 */
#include "standin/instance.h"

#include "standin/host.h"

#include <cstdlib>
#include <cstring>

namespace corvala {

// The plug-in hands mHostActorRef back to the host's services, which find this instance by it.
CInstance::CInstance(CHost &host, CPlugin &plugin) : mHost(host), mPlugin(plugin), mInfo(plugin.Identity()) {
  mInfo.mHostActorRef = this;
  mInfo.mActorDataPtr = nullptr;
}

const CStoredValue *CInstance::Input(uint16_t index1) const {
  if (index1 < 1 || index1 > mInputs.size()) return nullptr;
  return &mInputs[index1 - 1];
}

const COutput *CInstance::Output(uint16_t index1) const {
  if (index1 < 1 || index1 > mOutputs.size()) return nullptr;
  return &mOutputs[index1 - 1];
}

const COutput *CInstance::OutputById(std::string_view id) const {
  for (const COutput &o : mOutputs) {
    if (o.mId == id) return &o;
  }
  return nullptr;
}

void CInstance::SetInput(uint16_t index1, CStoredValue value) {
  if (index1 < 1 || index1 > mInputs.size() || mDisposed) return;
  // The old value stays alive until DeliverInput has its pointer; an inactive instance only stores
  // the new one.
  CStoredValue old = std::move(mInputs[index1 - 1]);
  mInputs[index1 - 1] = std::move(value);
  if (mActive) mHost.DeliverInput(*this, index1, old.Ptr());
}

bool CInstance::SetInputFromText(std::string_view name, const std::string &text) {
  for (const CPropertyDef &def : mProperties.mInputs) {
    if (def.mName != name) continue;
    if (def.mType == "string") {
      SetInputText(def.mIndex1, text.c_str());
      return true;
    }
    // Numbers must use up the whole text, so "" or "12x" is refused and the input keeps its value;
    // base 0 also accepts "0x1F", and a bool is any non-zero number.
    char *end = nullptr;
    if (def.mType == "float") {
      float v = std::strtof(text.c_str(), &end);
      if (text.empty() || *end != '\0') return false;
      SetInputFloat(def.mIndex1, v);
    } else {
      long v = std::strtol(text.c_str(), &end, 0);
      if (text.empty() || *end != '\0') return false;
      if (def.mType == "bool")
        SetInputBool(def.mIndex1, v != 0);
      else
        SetInputInt(def.mIndex1, int32_t(v));
    }
    return true;
  }
  return false;
}

std::string CInstance::Help(uint8_t propertyType, uint16_t index1, uint32_t bufferSize) {
  if (mDisposed || mInfo.mGetHelpString == nullptr) return {};
  constexpr size_t kGuard = 16;
  constexpr char kGuardByte = 0x5A;
  std::string buffer(size_t(bufferSize) + kGuard, kGuardByte);
  {
    CHost::CCallScope scope(mHost);
    mInfo.mGetHelpString(&mHost.mParams, &mInfo, propertyType, index1, buffer.data(), bufferSize);
  }
  for (size_t i = bufferSize; i < buffer.size(); ++i) {
    if (buffer[i] != kGuardByte) {
      mHost.Note("GetHelpString wrote past its buffer");
      break;
    }
  }
  size_t length = std::strlen(buffer.c_str()); // the guard area holds no NUL of ours
  // An untouched guard area reads as 16 characters, so any other length means the plug-in wrote
  // into a 0-byte buffer.
  if (bufferSize == 0) {
    if (length != kGuard) mHost.Note("GetHelpString wrote into a buffer of 0 bytes");
    return {};
  }
  // No NUL within bufferSize: 8 filled bytes followed by an intact guard measure 24 and are cut
  // back to 8.
  if (length >= bufferSize) {
    mHost.Note("GetHelpString left its text unterminated");
    length = bufferSize;
  }
  return buffer.substr(0, length);
}

uint8_t CInstance::DefinedArea(int16_t (&out)[4]) {
  out[0] = out[1] = out[2] = out[3] = -1;
  if (mDisposed || mInfo.mGetActorDefinedArea == nullptr) return 0;
  CHost::CCallScope scope(mHost);
  return mInfo.mGetActorDefinedArea(&mHost.mParams, &mInfo, &out[0], &out[1], &out[2], &out[3]);
}

void CInstance::DrawDefinedArea(uint16_t part, Rect area, uint8_t selected) {
  if (mDisposed || mInfo.mDrawActorDefinedArea == nullptr) return;
  CHost::CCallScope scope(mHost);
  Rect unused{};
  mInfo.mDrawActorDefinedArea(&mHost.mParams, &mInfo, nullptr, part, 0, &area, &unused, selected);
}

} // namespace corvala
