// Runs Windows programs of the Windows build under Wine, from inside the
// private namespace. One fresh Wine prefix per process: its wineserver (which
// owns every Windows socket) is started here, inside this namespace, and is
// ended with the prefix removed at Stop.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace beamtest {

struct WineRun {
  int mStatus = -1; // exit status; -1 when it did not exit by itself
  bool mTimedOut = false;
  std::string mOut;
  std::string mErr;
  std::vector<std::string> Said(const std::string &word) const; // texts of "@WORD text" lines
};

struct WineHooks {
  std::function<void(const std::string &line)> mOnLine; // each stdout line as it comes
  std::function<void()> mOnIdle;                        // about every 10 ms while it runs
  std::vector<std::string> mEnv;                        // NAME=VALUE added for this run
  std::string mStdin;                                   // standard input, then its end (empty: none)
  int mTimeoutMs = 120000;                              // the first run also creates the prefix
};

class Wine {
public:
  // False, with the reason, when Wine or the Windows build is missing or the
  // wineserver cannot be started here.
  static bool Start(std::string *outWhy);
  static void Stop();

  // A file of the Windows build (BEAM_WIN_BUILD), by its path inside it.
  static std::string BuildFile(const std::string &relative);
  // The Windows name of a local file (drive Z: is the root).
  static std::string WindowsPath(const std::string &unixPath);
  static WineRun Run(const std::string &program, const std::vector<std::string> &args, const WineHooks &hooks = {});
};

} // namespace beamtest
