/*
 * Windows side of CPluginLibrary: it opens a plug-in DLL with LoadLibraryA, looks up the entry
 * point named kEntryPointName with GetProcAddress, and frees the module again. Handles travel as
 * void * and are cast back to HMODULE in each call. A failed load turns GetLastError into a
 * one-line system message for the caller.
 */
#include "standin/plugin_library.h"

#include <windows.h>

#include <cstring>

namespace corvala {

namespace {

// The system's text for a loader error, on one line.
std::string LoaderReason(DWORD code) {
  char text[512] = {};
  // FormatMessageA returns the count of characters written without the NUL, or 0 on failure, which
  // falls back to "error N".
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  std::string reason = n > 0 ? std::string(text, n) : "error " + std::to_string(code);
  for (char &c : reason) {
    // System messages end in CR LF, so line breaks become spaces and trailing spaces are cut to
    // keep the reason on one line.
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return reason;
}

} // namespace

void *CPluginLibrary::OpenNative(const std::string &path, std::string *outReason) {
  // A bare file name would make LoadLibrary search the system folders.
  std::string loadPath = path.find_first_of("/\\") == std::string::npos ? ".\\" + path : path;
  HMODULE module = LoadLibraryA(loadPath.c_str());
  if (module == nullptr) *outReason = LoaderReason(GetLastError());
  return module;
}

GetActorInfoProc CPluginLibrary::FindEntryPoint(void *handle) {
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(handle), kEntryPointName);
  GetActorInfoProc entry;
  static_assert(sizeof entry == sizeof symbol);
  // The FARPROC is copied bytewise into the function pointer type, with the static_assert guarding
  // equal sizes; a missing symbol yields a null entry.
  std::memcpy(&entry, &symbol, sizeof entry);
  return entry;
}

void CPluginLibrary::CloseNative(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

} // namespace corvala
