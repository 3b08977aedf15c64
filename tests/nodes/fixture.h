// Host parameters whose AssertionFailed records every report, and helpers
// for counting the process's open sockets.
#pragma once

#include "host/corvala.h"
#include "nodes/artnet_manager.h"
#include "support/engine.h"
#include "support/netns.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace beamtest {

struct Report {
  std::string expression;
  std::string module;
  bool operator==(const Report &o) const { return expression == o.expression && module == o.module; }
};

inline std::vector<Report> &Reports() {
  static std::vector<Report> reports;
  return reports;
}

inline std::ostream &operator<<(std::ostream &os, const Report &r) {
  return os << "{" << r.expression << " | " << r.module << "}";
}

inline int OpenSockets() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  while (dirent *d = readdir(dir)) {
    char target[256] = {};
    std::string path = std::string("/proc/self/fd/") + d->d_name;
    if (readlink(path.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("socket:", 0) == 0)
      ++count;
  }
  closedir(dir);
  return count;
}

class NodesTest : public testing::Test {
protected:
  NodesTest() {
    Reports().clear();
    mCallbacks.AssertionFailed = [](const char *expression, const char *module, int32_t) {
      Reports().push_back({expression, module});
    };
    mParams.mCallbacks = &mCallbacks;
  }

  static std::vector<Report> Expect(std::initializer_list<const char *> expressions) {
    std::vector<Report> out;
    for (const char *e : expressions) out.push_back({e, "ArtNet Manager"});
    return out;
  }

  CorvalaCallbacks mCallbacks{};
  CorvalaParameters mParams{};
  ErrorCapture mErrors;
};

} // namespace beamtest
