// One actor instance: the host's ActorInfo for it, its input values and its
// outputs, which the plug-in may add to, remove from and rename.
#pragma once

#include "host/corvala.h"
#include "standin/property_table.h"
#include "standin/stored_value.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvala {

class CHost;
class CPlugin;

struct COutput {
  uint32_t mCode = 0;
  std::string mId;
  std::string mName;        // from the definition string, or as added
  std::string mDisplayName; // as the plug-in last named it
  std::string mType;
  bool mIsTrigger = false;
  CStoredValue mValue;
  uint32_t mSetCount = 0;
  uint32_t mFireCount = 0; // triggers only
};

class CInstance {
public:
  CPlugin &Plugin() const { return mPlugin; }
  ActorInfo &Info() { return mInfo; }
  const CPropertyTable &Properties() const { return mProperties; }
  bool IsActive() const { return mActive; }
  bool IsDisposed() const { return mDisposed; }

  size_t InputCount() const { return mInputs.size(); }
  const CStoredValue *Input(uint16_t index1) const;
  size_t OutputCount() const { return mOutputs.size(); }
  const COutput *Output(uint16_t index1) const;
  const COutput *OutputById(std::string_view id) const;

  // A new input value; an active instance hears of it at once, an inactive
  // one when it is next activated.
  void SetInput(uint16_t index1, CStoredValue value);
  void SetInputInt(uint16_t index1, int32_t v) { SetInput(index1, CStoredValue::Int(v)); }
  void SetInputFloat(uint16_t index1, float v) { SetInput(index1, CStoredValue::Float(v)); }
  void SetInputBool(uint16_t index1, bool v) { SetInput(index1, CStoredValue::Bool(v)); }
  void SetInputText(uint16_t index1, const char *text) { SetInput(index1, CStoredValue::Text(text)); }
  // Sets an input from text as a person types it, by the input's declared type.
  bool SetInputFromText(std::string_view name, const std::string &text);

  // Help through the plug-in's GetHelpString into a buffer of bufferSize bytes.
  std::string Help(uint8_t propertyType, uint16_t index1, uint32_t bufferSize = 4096);
  // GetActorDefinedArea: returns its result; out gets the four sizes.
  uint8_t DefinedArea(int16_t (&out)[4]);
  void DrawDefinedArea(uint16_t part, Rect area, uint8_t selected);

private:
  friend class CHost;
  CInstance(CHost &host, CPlugin &plugin);

  CHost &mHost;
  CPlugin &mPlugin;
  ActorInfo mInfo;
  CPropertyTable mProperties;
  std::vector<CStoredValue> mInputs;
  std::vector<COutput> mOutputs;
  bool mActive = false;
  bool mDisposed = false;
};

} // namespace corvala
