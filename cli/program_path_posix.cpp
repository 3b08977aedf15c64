#include "cli/program_path.h"

#include <climits>
#include <cstdint>
#include <vector>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

namespace corvala {

#ifdef __APPLE__
std::optional<std::string> ProgramPath() {
  uint32_t size = PATH_MAX;
  std::vector<char> path(size);
  if (_NSGetExecutablePath(path.data(), &size) != 0) {
    path.resize(size); // it said how much room it needs
    if (_NSGetExecutablePath(path.data(), &size) != 0) return std::nullopt;
  }
  return std::string(path.data());
}
#else
// Linux keeps it in /proc, which a container or chroot may lack.
std::optional<std::string> ProgramPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::nullopt;
  return std::string(self, size_t(n));
}
#endif

} // namespace corvala
