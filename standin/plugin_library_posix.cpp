#include "standin/plugin_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace corvala {

namespace {

// dlerror() names the file first and may run over several lines.
std::string OneLineReason(const char *message, const std::string &path) {
  std::string text = message != nullptr ? message : "unknown loader error";
  if (text.compare(0, path.size() + 2, path + ": ") == 0) text.erase(0, path.size() + 2);
  for (char &c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

std::unique_ptr<CPluginLibrary> CPluginLibrary::Open(const std::string &path, CLoadError *outError) {
  CLoadError error;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error.mFailure = errno == ENOENT || errno == ENOTDIR ? CLoadFailure::kMissingFile : CLoadFailure::kNotAPlugin;
    error.mReason = error.mFailure == CLoadFailure::kMissingFile ? "no such file" : std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error.mFailure = CLoadFailure::kNotAPlugin;
    error.mReason = "not a plug-in (not a regular file)";
  } else {
    // A relative name without a slash would make dlopen search the library path.
    std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void *handle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      error.mFailure = CLoadFailure::kNotAPlugin;
      error.mReason = "not a plug-in (" + OneLineReason(dlerror(), loadPath) + ")";
    } else {
      dlerror();
      void *symbol = dlsym(handle, kEntryPointName);
      if (symbol == nullptr) {
        dlclose(handle);
        error.mFailure = CLoadFailure::kNoEntryPoint;
        error.mReason = std::string("no ") + kEntryPointName + " entry point";
      } else {
        GetActorInfoProc entry;
        static_assert(sizeof entry == sizeof symbol);
        std::memcpy(&entry, &symbol, sizeof entry);
        return std::unique_ptr<CPluginLibrary>(new CPluginLibrary(path, handle, entry));
      }
    }
  }
  if (outError != nullptr) *outError = error;
  return nullptr;
}

CPluginLibrary::~CPluginLibrary() {
  // Unloading resets the plug-in's globals, so the next load starts afresh.
  if (mHandle != nullptr) dlclose(mHandle);
}

}  // namespace corvala
