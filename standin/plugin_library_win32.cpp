#include "standin/plugin_library.h"

#include <windows.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace corvala {

namespace {

// The system's text for a loader error, on one line.
std::string LoaderReason(DWORD code) {
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  std::string reason = n > 0 ? std::string(text, n) : "error " + std::to_string(code);
  for (char &c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return reason;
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
    // A bare file name would make LoadLibrary search the system folders.
    std::string loadPath = path.find_first_of("/\\") == std::string::npos ? ".\\" + path : path;
    HMODULE module = LoadLibraryA(loadPath.c_str());
    if (module == nullptr) {
      error.mFailure = CLoadFailure::kNotAPlugin;
      error.mReason = "not a plug-in (" + LoaderReason(GetLastError()) + ")";
    } else {
      FARPROC symbol = GetProcAddress(module, kEntryPointName);
      if (symbol == nullptr) {
        FreeLibrary(module);
        error.mFailure = CLoadFailure::kNoEntryPoint;
        error.mReason = std::string("no ") + kEntryPointName + " entry point";
      } else {
        GetActorInfoProc entry;
        static_assert(sizeof entry == sizeof symbol);
        std::memcpy(&entry, &symbol, sizeof entry);
        return std::unique_ptr<CPluginLibrary>(new CPluginLibrary(path, module, entry));
      }
    }
  }
  if (outError != nullptr) *outError = error;
  return nullptr;
}

CPluginLibrary::~CPluginLibrary() {
  // Unloading resets the plug-in's globals, so the next load starts afresh.
  if (mHandle != nullptr) FreeLibrary(static_cast<HMODULE>(mHandle));
}

}  // namespace corvala
