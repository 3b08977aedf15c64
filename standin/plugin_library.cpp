/*
 * Opens a plug-in file and classifies why it cannot be one: missing, not loadable, or lacking the
 * entry point. Open checks in that order and returns a library owning the native handle only when
 * all checks pass. LoaderReason trims the loader's message for CLoadError.
 */
#include "standin/plugin_library.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace corvala {

std::unique_ptr<CPluginLibrary> CPluginLibrary::Open(const std::string &path, CLoadError *outError) {
  CLoadError error;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOENT or ENOTDIR mean nothing is there; any other stat error is reported as not a plug-in,
    // with the system's text.
    error.mFailure = errno == ENOENT || errno == ENOTDIR ? CLoadFailure::kMissingFile : CLoadFailure::kNotAPlugin;
    error.mReason = error.mFailure == CLoadFailure::kMissingFile ? "no such file" : std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error.mFailure = CLoadFailure::kNotAPlugin;
    error.mReason = "not a plug-in (not a regular file)";
  } else if (void *handle = OpenNative(path, &error.mReason); handle == nullptr) {
    error.mFailure = CLoadFailure::kNotAPlugin;
    error.mReason = "not a plug-in (" + error.mReason + ")";
  } else if (GetActorInfoProc entry = FindEntryPoint(handle); entry == nullptr) {
    // No library object will own this handle, so it is closed here.
    CloseNative(handle);
    error.mFailure = CLoadFailure::kNoEntryPoint;
    error.mReason = std::string("no ") + kEntryPointName + " entry point";
  } else {
    return std::unique_ptr<CPluginLibrary>(new CPluginLibrary(path, handle, entry));
  }
  if (outError != nullptr) *outError = error;
  return nullptr;
}

std::string LoaderReason(const char *message, const std::string &path) {
  std::string text = message != nullptr ? message : "unknown loader error";
  const std::string linuxPrefix = path + ": ";
  const std::string applePrefix = "dlopen(" + path + ", ";
  // For example, "/p/a.so: invalid ELF header" gives "invalid ELF header", and "dlopen(/p/a.so,
  // 2): image not found" gives "image not found".
  if (text.compare(0, linuxPrefix.size(), linuxPrefix) == 0) {
    text.erase(0, linuxPrefix.size());
  } else if (text.compare(0, applePrefix.size(), applePrefix) == 0) {
    size_t end = text.find("): ", applePrefix.size());
    if (end != std::string::npos) text.erase(0, end + 3);
  }
  for (char &c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

CPluginLibrary::~CPluginLibrary() {
  // Unloading resets the plug-in's globals, so the next load starts afresh.
  if (mHandle != nullptr) CloseNative(mHandle);
}

} // namespace corvala
