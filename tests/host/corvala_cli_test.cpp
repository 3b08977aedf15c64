// The corvala program itself: its one-line errors for files it cannot load
// and `corvala info` on the probe plug-in.
#include "support/program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using beamtest::Lines;
using beamtest::ProgramRun;

// Puts the CORVALA_PROGRAM path in front as argv[0], so each test passes only the arguments that
// follow the program name; beamtest::RunProgram returns the exit status, stdout and stderr.
ProgramRun Corvala(std::vector<std::string> args) {
  args.insert(args.begin(), CORVALA_PROGRAM);
  return beamtest::RunProgram(std::move(args));
}

// Splits on any run of whitespace, so the table checks compare columns however widely they are
// padded; for example "id:   HPrb  (0x48507262)" gives three words.
std::vector<std::string> Words(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// mWhich is either a literal path or one of the keywords "text" and "noentry", which the test
// swaps for a real file; mReason is only the start of the expected reason.
struct BadFile {
  const char *mWhich;
  const char *mReason;
};

class CorvalaBadFile : public testing::TestWithParam<BadFile> {};

TEST_P(CorvalaBadFile, ExitsTwoWithOneLineNamingFileAndReason) {
  std::string path = GetParam().mWhich;
  if (path == "text") {
    // The file is a shell script saved under a .so name, so it exists but is not a plug-in; the
    // pid in the name keeps concurrent runs from sharing one file.
    path = testing::TempDir() + "/corvala_cli_text_" + std::to_string(getpid()) + ".so";
    std::ofstream(path) << "#!/bin/sh\necho not a plug-in\n";
  } else if (path == "noentry") {
    path = NO_ENTRY_PLUGIN;
  }
  ProgramRun run = Corvala({"info", path});
  EXPECT_EQ(run.mStatus, 2);
  EXPECT_EQ(run.mOut, "");
  // The reason for "text" ends at "(" so that whatever detail follows the parenthesis is not
  // compared.
  const std::string prefix = "corvala: " + path + ": " + GetParam().mReason;
  EXPECT_EQ(run.mErr.compare(0, prefix.size(), prefix), 0) << run.mErr;
  // Needed before the find below: on an empty string size() - 1 wraps to the largest size_t, which
  // equals npos, and the one-line check would pass.
  ASSERT_FALSE(run.mErr.empty());
  // The only newline must be the last character, so the message is exactly one terminated line.
  EXPECT_EQ(run.mErr.find('\n'), run.mErr.size() - 1) << "more than one line: " << run.mErr;
}

INSTANTIATE_TEST_SUITE_P(Files, CorvalaBadFile,
                         testing::Values(BadFile{"/nonexistent/corvala/plugin.so", "no such file"},
                                         BadFile{"text", "not a plug-in ("},
                                         BadFile{"noentry", "no GetActorInfo entry point"}));

TEST(CorvalaInfo, PrintsIdentityPropertyTableAndHelp) {
  ProgramRun run = Corvala({"info", PROBE_PLUGIN});
  ASSERT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mErr, "");
  std::vector<std::string> lines = Lines(run.mOut);
  // Matches a line only when all of its words are equal, so a missing or extra column fails the
  // row.
  auto has = [&](const std::vector<std::string> &words) {
    for (const std::string &l : lines) {
      if (Words(l) == words) return true;
    }
    return false;
  };
  // Each four-character code is followed by its bytes in hex, first byte highest; for example
  // 'c','o','m','m' gives 0x636F6D6D. The "*" and "(empty)" cells are compared as literal words.
  const std::vector<std::vector<std::string>> expected = {
      {"name:", "HostProbe"},
      {"class:", "comm", "(0x636F6D6D)"},
      {"id:", "HPrb", "(0x48507262)"},
      {"word:", "256"},
      {"kind", "index1", "name", "id", "type", "display", "min", "max", "initial", "extra"},
      {"input", "1", "command", "cmnd", "string", "text", "*", "*", "(empty)"},
      {"input", "2", "level", "levl", "int", "number", "0", "255", "7"},
      {"input", "3", "rate", "rate", "float", "hertz,number", "0.0", "999.0", "60.0"},
      {"input", "4", "enabled", "enab", "bool", "onoff", "0", "1", "1"},
      {"input", "5", "text", "text", "string", "text", "*", "*", "probe", "*", "*", "1"},
      {"output", "1", "active", "actv", "bool", "onoff", "0", "1", "0"},
      {"output", "2", "text_out", "txto", "string", "text", "*", "*", "(empty)"},
      {"output", "7", "fired", "fire", "bool", "trig", "0", "1", "0"},
      {"output", "8", "chan_0", "ot01", "int", "number", "0", "255", "0"},
  };
  // On failure, prints the first two words of the missing row and then the whole output.
  for (const auto &words : expected) EXPECT_TRUE(has(words)) << words[0] << " " << words[1] << "\n" << run.mOut;
  // Each help text follows its heading.
  auto after = [&](const std::string &heading) {
    // Writing i + 1 < size instead of i < size - 1 keeps an empty output from wrapping the bound,
    // and it keeps lines[i + 1] in range.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] == heading) return lines[i + 1];
    }
    // This sentinel makes a missing heading fail the comparison with a readable value.
    return std::string("<no heading>");
  };
  // The help line is compared whole, including its two-space indent.
  EXPECT_EQ(after("actor:"), "  Exercises every host service so that the host can be tested without the real actors.");
  EXPECT_EQ(after("input 2 level:"), "  An integer copied to 'level out'.");
  EXPECT_EQ(after("output 8 chan_0:"), "  The first channel output; 'add' appends more like it.");
}

TEST(CorvalaCommandLine, UsageErrorsExitTwoHelpExitsZero) {
  struct Case {
    std::vector<std::string> mArgs;
    int mStatus;
    // Only a prefix is checked; the empty prefix of the help case accepts any stderr.
    const char *mErrStart;
  } cases[] = {
      {{}, 2, "usage: corvala"},
      {{"frobnicate"}, 2, "corvala: unknown command 'frobnicate'"},
      {{"info"}, 2, "corvala: usage: corvala info PLUGIN"},
      {{"info", "a", "b"}, 2, "corvala: usage: corvala info PLUGIN"},
      {{"help"}, 0, ""},
  };
  for (const Case &c : cases) {
    ProgramRun run = Corvala(c.mArgs);
    EXPECT_EQ(run.mStatus, c.mStatus) << testing::PrintToString(c.mArgs);
    // rfind(prefix, 0) returns 0 only when mErr begins with the prefix, and it always returns 0
    // for "".
    EXPECT_EQ(run.mErr.rfind(c.mErrStart, 0), 0u) << run.mErr;
  }
  // The help text goes to stdout and must mention the info usage.
  EXPECT_NE(Corvala({"help"}).mOut.find("info PLUGIN"), std::string::npos);
}

}  // namespace

namespace {

TEST(CorvalaRun, DrivesOneInstanceWithTheGivenInputs) {
  // "level=0x11" checks that hex input is accepted: 0x11 shows below as level_out = 17.
  ProgramRun run = Corvala({"run", PROBE_PLUGIN, "--duration", "5", "level=0x11", "text=hello", "rate=2.5"});
  ASSERT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mErr, "");
  // Matches the end of a line, so whatever comes before the property name is not checked.
  auto has = [&](const std::string &tail) {
    for (const std::string &l : Lines(run.mOut)) {
      if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(" active = on")) << run.mOut;
  EXPECT_TRUE(has(" level_out = 17")) << run.mOut;
  EXPECT_TRUE(has(" text_out = \"hello\"")) << run.mOut;
  EXPECT_TRUE(has(" ticks = 1")) << run.mOut;
  // Both " active = on" and " active = off" must appear somewhere, so output from more than one
  // point of the run is expected.
  EXPECT_TRUE(has(" active = off")) << run.mOut;  // deactivated at the end
  std::vector<std::string> lines = Lines(run.mOut);
  ASSERT_FALSE(lines.empty());
  std::vector<std::string> last = Words(lines.back());
  // The last line must be exactly "service messages: N".
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0] + " " + last[1], "service messages:");
  // std::stoi throws on a non-number, and that fails the test.
  int messages = std::stoi(last[2]);
  EXPECT_GE(messages, 1);
  EXPECT_LE(messages, 5);
}

// Every case must exit with 2. The "--rate" case checks only up to "to", so the upper bound that
// follows is not compared.
TEST(CorvalaRun, RefusesBadArgumentsWithExitTwo) {
  struct Case {
    std::vector<std::string> mArgs;
    const char *mErrStart;
  } cases[] = {
      {{"run"}, "corvala: usage: corvala run"},
      {{"run", PROBE_PLUGIN, "--rate", "0"}, "corvala: --rate wants 1 to"},
      {{"run", PROBE_PLUGIN, "--duration"}, "corvala: --duration needs a value"},
      {{"run", PROBE_PLUGIN, "level"}, "corvala: expected INPUT=VALUE, not 'level'"},
      {{"run", PROBE_PLUGIN, "level=twelve"}, "corvala: input 'level' of HostProbe does not take 'twelve'"},
      {{"run", PROBE_PLUGIN, "nosuch=1"}, "corvala: input 'nosuch' of HostProbe does not take '1'"},
      {{"run", "/nonexistent/p.so"}, "corvala: /nonexistent/p.so: no such file"},
  };
  for (const Case &c : cases) {
    ProgramRun run = Corvala(c.mArgs);
    EXPECT_EQ(run.mStatus, 2) << testing::PrintToString(c.mArgs);
    EXPECT_EQ(run.mErr.rfind(c.mErrStart, 0), 0u) << run.mErr;
  }
}

}  // namespace
