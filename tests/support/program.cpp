/*
 * Starts a program with posix_spawn and sends its standard streams to files named per process and
 * per run in the test temp folder. Running polls without blocking, and Wait blocks. Both go
 * through Ended, which clears the pid and keeps the exit status. The destructor kills a child that
 * is still running, reaps it and deletes the files.
 */
#include "program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

extern char **environ;

namespace beamtest {

Program::Program(std::vector<std::string> args, const std::string &input) {
  // Per process and per run: another run's files may sit in the temp folder.
  static std::atomic<int> sRuns{0};
  // The process id and a counter make the names unique, for example beam_program_4242_0 and then
  // beam_program_4242_1.
  const std::string stem =
      testing::TempDir() + "/beam_program_" + std::to_string(getpid()) + "_" + std::to_string(sRuns++);
  mOut = stem + "_out.txt";
  mErr = stem + "_err.txt";
  if (!input.empty()) {
    mIn = stem + "_in.txt";
    // The temporary stream is flushed and closed at the end of this statement, before the spawn
    // reads the file.
    std::ofstream(mIn) << input;
  }
  std::vector<char *> argv;
  // args is taken by value, so data() is writable and lives until the spawn has copied the
  // strings.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, mIn.empty() ? "/dev/null" : mIn.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, mErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // argv[0] is used as a path, with no PATH search. If the spawn fails, mPid is -1 and Wait
  // returns -1.
  if (posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
  posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
  if (mPid > 0) {
    // Reaping after the kill leaves no zombie before the files are removed.
    kill(mPid, SIGKILL);
    Wait();
  }
  for (const std::string *f : {&mIn, &mOut, &mErr}) {
    if (!f->empty()) std::remove(f->c_str());
  }
}

void Program::Ended(bool reaped, int status) {
  mPid = -1;
  // Death by a signal, or a wait that did not reap, gives -1.
  mStatus = reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Program::Running() {
  if (mPid <= 0) return false;
  int status = 0;
  pid_t got = waitpid(mPid, &status, WNOHANG);
  if (got == 0) return true;
  // A waitpid error also counts as ended, with status -1.
  Ended(got == mPid, status);
  return false;
}

int Program::Wait() {
  if (mPid > 0) {
    int status = 0;
    bool reaped = waitpid(mPid, &status, 0) == mPid;
    Ended(reaped, status);
  }
  return mStatus;
}

int Program::Interrupt() {
  if (mPid > 0) kill(mPid, SIGINT);
  // If the program ignores SIGINT, Wait blocks until it ends some other way.
  return Wait();
}

std::string Program::Out() const { return Slurp(mOut); }
std::string Program::Err() const { return Slurp(mErr); }

ProgramRun Program::Finish() {
  ProgramRun run;
  // Waiting first means the output files are complete before they are read.
  run.mStatus = Wait();
  run.mOut = Out();
  run.mErr = Err();
  return run;
}

std::string Slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  // A missing file gives an empty string.
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A trailing newline adds no empty last line.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

} // namespace beamtest
