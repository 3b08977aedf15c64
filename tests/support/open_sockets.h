// Test support: how many sockets this process has open, to show that
// something gave back the socket it held.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <string>

namespace beamtest {

// A started engine node (or join ring) holds two: on the wildcard address and
// on its own.
constexpr int kSocketsPerNode = 2;

inline int OpenSockets() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  while (dirent *d = readdir(dir)) {
    char target[256] = {};
    std::string path = std::string("/proc/self/fd/") + d->d_name;
    if (readlink(path.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("socket:", 0) == 0) ++count;
  }
  closedir(dir);
  return count;
}

} // namespace beamtest
