// Test support: a program started with its standard output and error going
// to files of their own, for tests of command-line tools.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace beamtest {

struct ProgramRun {
  int mStatus = -1; // exit status, -1 when it did not exit normally
  std::string mOut;
  std::string mErr;
};

// The program runs until it ends or the test ends it; its files go when the
// object does (a program still running then is killed).
class Program {
public:
  // args[0] is the program's path. Standard input is input, or /dev/null
  // when that is empty.
  explicit Program(std::vector<std::string> args, const std::string &input = "");
  ~Program();
  Program(const Program &) = delete;
  Program &operator=(const Program &) = delete;

  pid_t Pid() const { return mPid; } // -1 once it has ended or when it did not start
  bool Running();                    // false once it has ended
  int Wait();                        // the exit status (as ProgramRun::mStatus)
  int Interrupt();                   // SIGINT, then Wait()
  std::string Out() const;
  std::string Err() const;
  ProgramRun Finish(); // Wait(), and what it wrote

private:
  void Ended(bool reaped, int status);

  pid_t mPid = -1;
  int mStatus = -1;
  std::string mIn, mOut, mErr;
};

// Runs the program to its end.
inline ProgramRun RunProgram(std::vector<std::string> args, const std::string &input = "") {
  return Program(std::move(args), input).Finish();
}

// Runs the program to its end, calling meanwhile() over and over while it
// runs (meanwhile should wait a little each time).
template <typename Meanwhile>
ProgramRun RunProgram(std::vector<std::string> args, const std::string &input, Meanwhile meanwhile) {
  Program program(std::move(args), input);
  while (program.Running()) meanwhile();
  return program.Finish();
}

std::string Slurp(const std::string &path);
std::vector<std::string> Lines(const std::string &text);

} // namespace beamtest
