/*
 * Opens plug-ins with dlopen and finds their entry point with dlsym.
 */
#include "standin/plugin_library.h"

#include <dlfcn.h>

#include <cstring>

namespace corvala {

void *CPluginLibrary::OpenNative(const std::string &path, std::string *outReason) {
  // A relative name without a slash would make dlopen search the library path.
  std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps one
  // plug-in's symbols from satisfying another's.
  void *handle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) *outReason = LoaderReason(dlerror(), loadPath);
  return handle;
}

GetActorInfoProc CPluginLibrary::FindEntryPoint(void *handle) {
  dlerror();
  void *symbol = dlsym(handle, kEntryPointName);
  GetActorInfoProc entry;
  static_assert(sizeof entry == sizeof symbol);
  // memcpy turns dlsym's object pointer into a function pointer; a missing symbol stays null.
  std::memcpy(&entry, &symbol, sizeof entry);
  return entry;
}

void CPluginLibrary::CloseNative(void *handle) { dlclose(handle); }

} // namespace corvala
