// A plug-in file opened with local symbols and its entry point.
#pragma once

#include "host/corvala.h"

#include <memory>
#include <string>

namespace corvala {

enum class CLoadFailure { kNone, kMissingFile, kNotAPlugin, kNoEntryPoint };

struct CLoadError {
  CLoadFailure mFailure = CLoadFailure::kNone;
  std::string mReason; // one line, without the file name
};

// The loader's message on one line, without the prefix it puts first: the
// file name (Linux) or "dlopen(FILE, MODE): " (macOS).
std::string LoaderReason(const char *message, const std::string &path);

class CPluginLibrary {
public:
  // Null on failure, with the reason in outError.
  static std::unique_ptr<CPluginLibrary> Open(const std::string &path, CLoadError *outError);
  ~CPluginLibrary();
  CPluginLibrary(const CPluginLibrary &) = delete;
  CPluginLibrary &operator=(const CPluginLibrary &) = delete;

  const std::string &Path() const { return mPath; }
  GetActorInfoProc EntryPoint() const { return mEntryPoint; }

private:
  CPluginLibrary(std::string path, void *handle, GetActorInfoProc entry)
      : mPath(std::move(path)), mHandle(handle), mEntryPoint(entry) {}

  // The system's loader, one file per system. OpenNative gives null with a
  // one-line reason; FindEntryPoint null when the plug-in lacks it.
  static void *OpenNative(const std::string &path, std::string *outReason);
  static GetActorInfoProc FindEntryPoint(void *handle);
  static void CloseNative(void *handle);

  std::string mPath;
  void *mHandle;
  GetActorInfoProc mEntryPoint;
};

} // namespace corvala
