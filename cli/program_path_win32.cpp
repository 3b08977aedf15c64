/*
 * Gets the running program's path on Windows from its module file name.
 */
#include "cli/program_path.h"

#include <windows.h>

namespace corvala {

std::optional<std::string> ProgramPath() {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  // A return equal to the buffer size means the path was truncated.
  if (n == 0 || n >= sizeof self) return std::nullopt;
  return std::string(self, size_t(n));
}

} // namespace corvala
