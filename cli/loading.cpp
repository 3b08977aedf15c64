// Plug-ins and instances for the corvala commands; see loading.h.
#include "cli/loading.h"

#include "cli/report.h"

namespace corvala {

CPlugin *LoadOrReport(CHost &host, const std::string &path) {
  CLoadError error;
  CPlugin *plugin = host.Load(path, &error);
  // The message names the path and the loader's reason.
  if (plugin == nullptr) PrintError(path + ": " + error.mReason);
  return plugin;
}

CInstance *LoadInstance(CHost &host, const std::string &path) {
  CPlugin *plugin = LoadOrReport(host, path);
  // A load failure is passed on as null, already reported.
  return plugin != nullptr ? host.CreateInstance(*plugin) : nullptr;
}

bool SetInputOrReport(CInstance &inst, const std::string &name, const std::string &value) {
  // On refusal the message names the input, the plug-in and the rejected text.
  if (inst.SetInputFromText(name, value)) return true;
  PrintError("input '" + name + "' of " + inst.Plugin().Name() + " does not take '" + value + "'");
  return false;
}

} // namespace corvala
