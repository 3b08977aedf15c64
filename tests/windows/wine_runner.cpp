/*
 * Runs the Windows test program under Wine from the Linux side. Wine::Start finds the wine and
 * wineserver binaries, checks that a Windows build exists, makes a fresh temporary prefix and
 * launches a wineserver that must share this process's network namespace. Wine::Run starts wine
 * with the program, gathers stdout and stderr through pipes, hands each complete stdout line to a
 * hook as it arrives, and WineRun::Said later picks the "@WORD" lines out of the gathered output.
 * The file-level statics carry state from Start to Run to Stop, so Start must succeed before Run,
 * and Stop kills the server and deletes the prefix.
 */
#include "wine_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace beamtest {
namespace {

// Set by Start and cleared by Stop; Stop uses an empty prefix to know there is nothing to kill or
// remove.
std::string sPrefix;
std::string sWine;
std::string sWineServer;
// -1 while no server started here is running.
pid_t sServerPid = -1;

std::string FirstExisting(const std::vector<std::string> &paths) {
  // The first path this process may execute wins, so the list order sets the preference; empty
  // when none qualifies.
  for (const std::string &p : paths)
    if (access(p.c_str(), X_OK) == 0) return p;
  return "";
}

std::string NetNamespaceOf(const std::string &pid) {
  char link[256] = {};
  // The link text names the namespace, so two processes in one namespace give equal strings; empty
  // when the link cannot be read.
  ssize_t n = readlink(("/proc/" + pid + "/ns/net").c_str(), link, sizeof link - 1);
  return n > 0 ? std::string(link, size_t(n)) : "";
}

// fork + exec with stdout and stderr on pipes (or left alone when null), and
// standard input from /dev/null or, when input is given, a pipe that holds it
// and then ends.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int *outFd, int *errFd,
            const std::string &input = "") {
  int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
  // O_CLOEXEC keeps these pipe ends out of the executed program; the copies dup2 makes on 0, 1 and
  // 2 in the child do not carry the flag.
  if (outFd && pipe2(out, O_CLOEXEC) != 0) return -1;
  if (errFd && pipe2(err, O_CLOEXEC) != 0) return -1;
  if (!input.empty() && pipe2(in, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input.empty() ? open("/dev/null", O_RDONLY) : in[0], 0);
    if (outFd) dup2(out[1], 1);
    if (errFd) dup2(err[1], 2);
    // putenv changes only the child's environment; the strings it keeps stay alive because the
    // child replaces itself with execv or exits.
    for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // execv does no PATH search, so argv[0] must be a path; if it fails the child exits with 127.
    execv(args[0], args.data());
    _exit(127);
  }
  if (!input.empty()) {
    close(in[0]);
    // Small enough for the pipe's buffer: written at once, then ended.
    if (write(in[1], input.data(), input.size()) != ssize_t(input.size())) perror("wine_runner: stdin");
    // Closing the write end gives the child end of file once it has read the input.
    close(in[1]);
  }
  if (outFd) {
    close(out[1]);
    *outFd = out[0];
  }
  if (errFd) {
    close(err[1]);
    *errFd = err[0];
  }
  return pid;
}

bool ReadSome(int fd, std::string *into) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  // End of file and errors both give false; once Run sets O_NONBLOCK, an empty pipe also ends its
  // drain loops this way.
  if (n <= 0) return false;
  into->append(buf, size_t(n));
  return true;
}

} // namespace

std::vector<std::string> WineRun::Said(const std::string &word) const {
  std::vector<std::string> texts;
  const std::string mark = "@" + word + " ";
  size_t at = 0;
  while (at < mOut.size()) {
    size_t end = mOut.find('\n', at);
    // A last line without a newline runs to the end of the text.
    if (end == std::string::npos) end = mOut.size();
    std::string line = mOut.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only lines that start with "@WORD " including the space match: for "SENT", "@SENT abc"
    // yields "abc", but "@SENTX abc" does not match.
    if (line.compare(0, mark.size(), mark) == 0) texts.push_back(line.substr(mark.size()));
    at = end + 1;
  }
  return texts;
}

bool Wine::Start(std::string *outWhy) {
  sWine = FirstExisting({"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"});
  sWineServer = FirstExisting({"/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver", "/usr/bin/wineserver"});
  if (sWine.empty() || sWineServer.empty()) {
    *outWhy = "Wine is not installed (scripts/deps installs wine64)";
    return false;
  }
  const char *build = std::getenv("BEAM_WIN_BUILD");
  if (!build || access((std::string(build) + "/tests/windows/engine_win_test.exe").c_str(), R_OK) != 0) {
    *outWhy = std::string("no Windows build at ") + (build ? build : "(BEAM_WIN_BUILD unset)") +
              " (scripts/test builds it with cmake/mingw-w64.cmake)";
    return false;
  }

  char dir[] = "/tmp/beam-wine-XXXXXX";
  if (!mkdtemp(dir)) {
    *outWhy = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  sPrefix = dir;
  // Set in this process so that every later Spawn of wine or wineserver inherits the prefix and
  // settings.
  setenv("WINEPREFIX", sPrefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1); // no Mono or Gecko prompts
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");

  // The wineserver of a fresh prefix, started here so that it (and every
  // socket it creates) is inside this namespace. It ends 30 s after its last
  // client even if Stop never runs.
  sServerPid = Spawn({sWineServer, "-f", "-p30"}, {}, nullptr, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  // After the 300 ms grace, a waitpid that reports anything but "still running" means the server
  // did not start.
  if (sServerPid <= 0 || waitpid(sServerPid, &status, WNOHANG) != 0) {
    *outWhy = "the wineserver for " + sPrefix + " did not start";
    sServerPid = -1;
    // Stop removes the prefix directory made above.
    Stop();
    return false;
  }
  if (NetNamespaceOf(std::to_string(sServerPid)) != NetNamespaceOf("self")) {
    *outWhy = "the wineserver is not in this network namespace";
    Stop();
    return false;
  }
  return true;
}

void Wine::Stop() {
  if (!sPrefix.empty() && !sWineServer.empty()) {
    pid_t killer = Spawn({sWineServer, "-k"}, {}, nullptr, nullptr);
    if (killer > 0) waitpid(killer, nullptr, 0);
  }
  if (sServerPid > 0) {
    // Up to 100 waits of 50 ms, about 5 s, for the server to leave after -k before it is killed.
    for (int i = 0; i < 100 && waitpid(sServerPid, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(sServerPid, nullptr, WNOHANG) == 0) {
      kill(sServerPid, SIGKILL);
      waitpid(sServerPid, nullptr, 0);
    }
    sServerPid = -1;
  }
  if (!sPrefix.empty()) {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(sPrefix, ignored);
    sPrefix.clear();
  }
}

std::string Wine::BuildFile(const std::string &relative) {
  const char *build = std::getenv("BEAM_WIN_BUILD");
  // Without BEAM_WIN_BUILD the path is relative to the working directory.
  return std::string(build ? build : "build-win") + "/" + relative;
}

std::string Wine::WindowsPath(const std::string &unixPath) {
  // "/tmp/a.exe" becomes "Z:\tmp\a.exe".
  std::string path = "Z:" + unixPath;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

WineRun Wine::Run(const std::string &program, const std::vector<std::string> &args, const WineHooks &hooks) {
  WineRun run;
  std::vector<std::string> argv = {sWine, program};
  argv.insert(argv.end(), args.begin(), args.end());
  int out = -1, err = -1;
  pid_t pid = Spawn(argv, hooks.mEnv, &out, &err, hooks.mStdin);
  // On a failed spawn the default WineRun comes back unchanged.
  if (pid <= 0) return run;

  // The wineserver may hold copies of the pipes, so the end is the child's
  // exit, not end of file.
  auto start = std::chrono::steady_clock::now();
  std::string pending;
  // The offset in mOut of the first byte not yet handed to mOnLine; only complete lines are passed
  // on, and a partial line waits for a later round.
  size_t seen = 0;
  bool exited = false;
  for (;;) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    // The 10 ms limit keeps mOnIdle called often even while the program prints nothing.
    poll(fds, 2, 10);
    if (fds[0].revents & POLLIN) ReadSome(out, &run.mOut);
    if (fds[1].revents & POLLIN) ReadSome(err, &run.mErr);
    for (size_t nl; (nl = run.mOut.find('\n', seen)) != std::string::npos; seen = nl + 1) {
      std::string line = run.mOut.substr(seen, nl - seen);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (hooks.mOnLine) hooks.mOnLine(line);
    }
    if (hooks.mOnIdle) hooks.mOnIdle();
    // After the exit is seen, one more round runs to catch output written just before it, and then
    // the loop ends.
    if (exited) break;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      exited = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50)); // one more round for the last output
      continue;
    }
    // The timeout counts from the spawn, not from the last output.
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(hooks.mTimeoutMs)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      run.mTimedOut = true;
      break;
    }
  }
  // Non-blocking, so the drain loops stop at an empty pipe instead of waiting on write ends the
  // wineserver may still hold.
  fcntl(out, F_SETFL, O_NONBLOCK);
  fcntl(err, F_SETFL, O_NONBLOCK);
  while (ReadSome(out, &run.mOut)) {
  }
  while (ReadSome(err, &run.mErr)) {
  }
  close(out);
  close(err);
  // Text-mode streams of Windows programs end their lines in CR LF.
  for (std::string *text : {&run.mOut, &run.mErr}) {
    size_t at = 0;
    while ((at = text->find("\r\n", at)) != std::string::npos) text->erase(at, 1);
  }
  return run;
}

} // namespace beamtest
