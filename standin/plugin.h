// One plug-in file as the host sees it: its identity and its properties.
#pragma once

#include "host/corvala.h"
#include "standin/plugin_library.h"
#include "standin/property_table.h"

#include <memory>
#include <string>

namespace corvala {

std::string FourCharText(uint32_t code); // "comm"; unprintable bytes as '?'

class CPlugin {
public:
  const std::string &Path() const { return mPath; }
  // ActorInfo as GetActorInfo left it; every instance starts from a copy.
  const ActorInfo &Identity() const { return mIdentity; }
  const std::string &Name() const { return mName; } // kept after unloading
  const std::string &DefinitionString() const { return mDefinitionString; }
  const CPropertyTable &Properties() const { return mProperties; }

private:
  friend class CHost;
  explicit CPlugin(std::unique_ptr<CPluginLibrary> library)
      : mLibrary(std::move(library)), mPath(mLibrary->Path()), mIdentity{} {}

  std::unique_ptr<CPluginLibrary> mLibrary; // null once unloaded
  std::string mPath;
  std::string mName;
  ActorInfo mIdentity;
  std::string mDefinitionString;
  CPropertyTable mProperties;
};

} // namespace corvala
