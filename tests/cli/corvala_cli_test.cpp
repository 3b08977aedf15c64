// The corvala program itself: its one-line errors for files it cannot load,
// `corvala info` on the probe plug-in, plug-ins given by name, and its help.
#include "support/program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using beamtest::Lines;
using beamtest::ProgramRun;

// Prepends the program path and runs it to completion, returning its exit status and both outputs.
ProgramRun Corvala(std::vector<std::string> args) {
  args.insert(args.begin(), CORVALA_PROGRAM);
  return beamtest::RunProgram(std::move(args));
}

// Splits on any whitespace, so comparisons ignore how columns are padded.
std::vector<std::string> Words(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// mWhich is either a real path or the keyword "text" or "noentry", which the test replaces by a
// file it makes or the plug-in built without the entry point.
struct BadFile {
  const char *mWhich;
  const char *mReason;
};

class CorvalaBadFile : public testing::TestWithParam<BadFile> {};

TEST_P(CorvalaBadFile, ExitsTwoWithOneLineNamingFileAndReason) {
  std::string path = GetParam().mWhich;
  if (path == "text") {
    // The process id keeps concurrent test runs from writing to the same file; the .so suffix
    // keeps the program from rejecting the file by its name before trying to load it.
    path = testing::TempDir() + "/corvala_cli_text_" + std::to_string(getpid()) + ".so";
    std::ofstream(path) << "#!/bin/sh\necho not a plug-in\n";
  } else if (path == "noentry") {
    path = NO_ENTRY_PLUGIN;
  }
  ProgramRun run = Corvala({"info", path});
  EXPECT_EQ(run.mStatus, 2);
  EXPECT_EQ(run.mOut, "");
  // Only the start is compared, so the loader's own detail after "not a plug-in (" may vary.
  const std::string prefix = "corvala: " + path + ": " + GetParam().mReason;
  EXPECT_EQ(run.mErr.compare(0, prefix.size(), prefix), 0) << run.mErr;
  // Without this, an empty mErr would pass the next check, since find returns npos and size() - 1
  // wraps to npos as well.
  ASSERT_FALSE(run.mErr.empty());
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
  // A line matches only when its words equal the expected words exactly, in order.
  auto has = [&](const std::vector<std::string> &words) {
    for (const std::string &l : lines) {
      if (Words(l) == words) return true;
    }
    return false;
  };
  // Each row is one line of the info output. A property row lists its kind, index1, name, id,
  // type, display, min, max and initial, and only the fifth input carries extra words after its
  // initial.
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
  for (const auto &words : expected) EXPECT_TRUE(has(words)) << words[0] << " " << words[1] << "\n" << run.mOut;
  // Each help text follows its heading.
  auto after = [&](const std::string &heading) {
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] == heading) return lines[i + 1];
    }
    return std::string("<no heading>");
  };
  EXPECT_EQ(after("actor:"), "  Exercises every host service so that the host can be tested without the real actors.");
  EXPECT_EQ(after("input 2 level:"), "  An integer copied to 'level out'.");
  EXPECT_EQ(after("output 8 chan_0:"), "  The first channel output; 'add' appends more like it.");
}

// BEAM_VERSION must expand to a string literal, since it is joined to the text at compile time.
const char *const kVersionLine = "corvala (Beamworks) " BEAM_VERSION;

// Help and version go to standard output with status 0; mistakes give a
// one-line error first on standard error and status 2, with nothing on
// standard output. Running commands stop at their arguments here, before any
// plug-in is loaded or socket opened.
TEST(CorvalaCommandLine, HelpVersionAndUsageErrors) {
  struct Case {
    std::vector<std::string> mArgs;
    int mStatus;
    const char *mOutStart; // the first line's start
    const char *mErrStart; // "" means nothing on standard error
  } cases[] = {
      {{"--version"}, 0, kVersionLine, ""},
      {{"help"}, 0, "usage: corvala COMMAND", ""},
      {{"--help"}, 0, "usage: corvala COMMAND", ""},
      {{"-h"}, 0, "usage: corvala COMMAND", ""},
      {{"help", "info"}, 0, "usage: corvala info PLUGIN", ""},
      {{"info", "--help"}, 0, "usage: corvala info PLUGIN", ""},
      {{"--help", "run"}, 0, "usage: corvala run PLUGIN", ""},
      {{"run", "-h"}, 0, "usage: corvala run PLUGIN", ""},
      {{"help", "send"}, 0, "usage: corvala send [PLUGIN]", ""},
      {{"send", "--universe", "3", "--help"}, 0, "usage: corvala send [PLUGIN]", ""},
      {{"monitor", "--help"}, 0, "usage: corvala monitor [PLUGIN]", ""},
      {{"nodes", "-h"}, 0, "usage: corvala nodes [PLUGIN]", ""},
      {{}, 2, "", "usage: corvala COMMAND"},
      {{"frobnicate"}, 2, "", "corvala: unknown command 'frobnicate'"},
      {{"frobnicate", "--help"}, 2, "", "corvala: unknown command 'frobnicate'"},
      {{"help", "frobnicate"}, 2, "", "corvala: unknown command 'frobnicate'"},
      {{"--versions"}, 2, "", "corvala: unknown command '--versions'"},
      {{"info"}, 2, "", "corvala: usage: corvala info PLUGIN"},
      {{"info", "a", "b"}, 2, "", "corvala: too many arguments\n"},
      {{"info", "--bogus"}, 2, "", "corvala: unknown option '--bogus'\n"},
      {{"run", PROBE_PLUGIN, "--bogus"}, 2, "", "corvala: unknown option '--bogus'\n"},
      {{"send", "--bogus"}, 2, "", "corvala: unknown option '--bogus'\n"},
      {{"send", "--universe", "32768"},
       2,
       "",
       "corvala: --universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '32768'\n"},
      {{"nodes", "--universe", "1:16:0"},
       2,
       "",
       "corvala: --universe wants 0 to 32767 or NET:SUB:UNI (0-127:0-15:0-15), not '1:16:0'\n"},
      {{"monitor", "--bogus"}, 2, "", "corvala: unknown option '--bogus'\n"},
      {{"monitor", "a.so", "b.so"}, 2, "", "corvala: too many arguments\n"},
      {{"monitor", "--universe"}, 2, "", "corvala: --universe needs a value\n"},
      {{"nodes", "--bogus"}, 2, "", "corvala: unknown option '--bogus'\n"},
      {{"nodes", "--wait", "soon"}, 2, "", "corvala: --wait wants milliseconds, not 'soon'\n"},
      {{"scan", "--help"}, 0, "usage: corvala scan [--intf ADDR]", ""},
      {{"scan", "--intf", "10.99.0"}, 2, "", "corvala: --intf wants an IPv4 address, not '10.99.0'\n"},
      {{"scan", "--duration", "soon"}, 2, "", "corvala: --duration wants milliseconds, not 'soon'\n"},
      {{"scan", "--json", "--bogus"}, 2, "", "corvala: unknown option '--bogus'\n"},
      {{"scan", "extra"}, 2, "", "corvala: too many arguments\n"},
      // Every command words a mistake the same way, before any plug-in is loaded.
      {{"monitor", "--intf", "10.99.0"}, 2, "", "corvala: --intf wants an IPv4 address, not '10.99.0'\n"},
      {{"nodes", "--intf", "10.99.0"}, 2, "", "corvala: --intf wants an IPv4 address, not '10.99.0'\n"},
      {{"run", "/nonexistent/p.so", "level"}, 2, "", "corvala: expected INPUT=VALUE, not 'level'\n"},
      {{"run", "/nonexistent/p.so", "--duration", "soon"},
       2,
       "",
       "corvala: --duration wants milliseconds, not 'soon'\n"},
      {{"monitor", "--bogus", "a.so"}, 2, "", "corvala: unknown option '--bogus'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.mArgs));
    ProgramRun run = Corvala(c.mArgs);
    EXPECT_EQ(run.mStatus, c.mStatus);
    // rfind(start, 0) == 0 is a starts-with test. It always passes for an empty start, which is
    // why empty expectations are also checked for exact emptiness.
    EXPECT_EQ(run.mOut.rfind(c.mOutStart, 0), 0u) << run.mOut;
    if (*c.mOutStart == '\0') {
      EXPECT_EQ(run.mOut, "");
    }
    EXPECT_EQ(run.mErr.rfind(c.mErrStart, 0), 0u) << run.mErr;
    if (*c.mErrStart == '\0') {
      EXPECT_EQ(run.mErr, "");
    } else if (c.mArgs.empty()) {
      // The general usage text.
    } else if (std::set<std::string>{"info", "monitor", "nodes", "run", "scan", "send"}.count(c.mArgs[0])) {
      // A command's mistake in one line, then its usage line (alone when arguments are missing).
      const std::vector<std::string> lines = Lines(run.mErr);
      EXPECT_LE(lines.size(), 2u) << run.mErr;
      EXPECT_EQ(lines.back().rfind("corvala: usage: corvala " + c.mArgs[0] + " ", 0), 0u) << run.mErr;
    } else {
      EXPECT_EQ(run.mErr.find('\n'), run.mErr.size() - 1) << "not one line: " << run.mErr;
    }
  }
  // The version output is exactly one line, ending in a newline.
  EXPECT_EQ(Corvala({"--version"}).mOut, std::string(kVersionLine) + "\n");
}

// The words of a usage line that name options ("--rate" of "[--rate HZ]").
std::set<std::string> OptionsOf(const std::string &usage) {
  std::set<std::string> options;
  for (std::string w : Words(usage)) {
    // A bracket is stripped first. "[--rate" becomes "--rate", and "[--json]" becomes "--json]",
    // which the substr below cuts at ']'; words not starting with "--" are ignored.
    if (!w.empty() && w[0] == '[') w.erase(0, 1);
    if (w.compare(0, 2, "--") == 0) options.insert(w.substr(0, w.find(']')));
  }
  return options;
}

// Every command's help: its usage line, then one line for each option that
// line names, and the version; the same text however it is asked for.
TEST(CorvalaCommandLine, EachCommandsHelpHasALinePerOption) {
  const std::vector<std::string> general = Lines(Corvala({"--help"}).mOut);
  ASSERT_FALSE(general.empty());
  EXPECT_EQ(general.back(), kVersionLine);
  std::vector<std::string> commands;
  for (const std::string &l : general) {
    // Command lines are indented by two, their summaries by six.
    if (l.size() > 2 && l.compare(0, 2, "  ") == 0 && l[2] != ' ' && l[2] != '-') commands.push_back(Words(l)[0]);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"info", "monitor", "nodes", "run", "scan", "send"}));
  const std::map<std::string, std::set<std::string>> expectedOptions = {
      {"info", {}},
      {"run", {"--rate", "--duration"}},
      {"monitor", {"--universe", "--intf", "--channels", "--name", "--rate", "--duration"}},
      {"nodes", {"--intf", "--universe", "--wait", "--rate"}},
      {"send", {"--universe", "--intf", "--to", "--subscribers", "--sync", "--update", "--duration", "--rate"}},
      {"scan", {"--intf", "--duration", "--json"}},
  };
  for (const std::string &command : commands) {
    SCOPED_TRACE(command);
    ProgramRun run = Corvala({command, "--help"});
    EXPECT_EQ(run.mStatus, 0);
    EXPECT_EQ(run.mErr, "");
    // "help COMMAND" must print the same text as "COMMAND --help".
    EXPECT_EQ(Corvala({"help", command}).mOut, run.mOut);
    std::vector<std::string> lines = Lines(run.mOut);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("usage: corvala " + command + " ", 0), 0u) << lines[0];
    EXPECT_EQ(lines.back(), kVersionLine);
    auto it = expectedOptions.find(command);
    ASSERT_NE(it, expectedOptions.end());
    EXPECT_EQ(OptionsOf(lines[0]), it->second) << lines[0];
    std::set<std::string> terms;
    // PLUGIN gets its own help line only when the usage's third word mentions it, as in
    // "[PLUGIN]"; info's usage has no such word.
    if (Words(lines[0]).size() > 2 && Words(lines[0])[2].find("PLUGIN") != std::string::npos) terms.insert("PLUGIN");
    for (const std::string &option : it->second) terms.insert(option);
    for (const std::string &term : terms) {
      size_t found = 0;
      for (const std::string &l : lines) {
        std::vector<std::string> words = Words(l);
        // A term counts only on an indented line that starts with it and has more than two words,
        // so a bare mention without a description is not counted; exactly one such line is wanted.
        if (l.rfind("  ", 0) == 0 && !words.empty() && words[0] == term && words.size() > 2) ++found;
      }
      EXPECT_EQ(found, 1u) << "a line for " << term << " in\n" << run.mOut;
    }
  }
}

// The folder named by `corvala --help` for plug-ins given by name.
std::string NamedPluginFolder() {
  const std::string lead = "Plug-ins given by name are looked for in ";
  for (const std::string &l : Lines(Corvala({"--help"}).mOut)) {
    // The folder is the text between the lead and the sentence's closing period.
    if (l.rfind(lead, 0) == 0 && l.back() == '.') return l.substr(lead.size(), l.size() - lead.size() - 1);
  }
  return "<not named>";
}

// In the build tree a plug-in's name finds the file built for it; an unknown
// name is reported with the folder it was looked for in. (The installed tree
// is checked by the install test.)
TEST(CorvalaCommandLine, PluginsByName) {
  const std::string folder = NamedPluginFolder();
  // The folder is the program's own directory joined with BEAM_PLUGINDIR_FROM_BINDIR, normalised
  // and written with '/' separators.
  EXPECT_EQ(folder, std::filesystem::path(CORVALA_PROGRAM)
                        .parent_path()
                        .append(BEAM_PLUGINDIR_FROM_BINDIR)
                        .lexically_normal()
                        .generic_string());
  struct Case {
    const char *mName;
    std::string mFile; // empty: not found
  } cases[] = {
      {"Beamcatch", BEAMCATCH_PLUGIN},
      {"Beamcast", BEAMCAST_PLUGIN},
      {"Beamcast.so", BEAMCAST_PLUGIN},
      {"Nosuch", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mName);
    ProgramRun run = Corvala({"info", c.mName});
    if (c.mFile.empty()) {
      EXPECT_EQ(run.mStatus, 2);
      // An unknown name is reported as the full path tried: the folder, the name and ".so".
      EXPECT_EQ(run.mErr, "corvala: " + folder + "/" + c.mName + ".so: no such file\n");
      continue;
    }
    EXPECT_EQ(run.mStatus, 0) << run.mErr;
    // Normalising both sides lets a build path containing ".." still equal the printed one.
    std::string want = std::filesystem::path(c.mFile).lexically_normal().generic_string();
    EXPECT_EQ(Lines(run.mOut).at(0), "file:   " + want);
  }
}

} // namespace

namespace {

TEST(CorvalaRun, DrivesOneInstanceWithTheGivenInputs) {
  // "level=0x11" checks that a hexadecimal input value is accepted; it reaches level_out as 17.
  ProgramRun run = Corvala({"run", PROBE_PLUGIN, "--duration", "5", "level=0x11", "text=hello", "rate=2.5"});
  ASSERT_EQ(run.mStatus, 0) << run.mErr;
  EXPECT_EQ(run.mErr, "");
  // Matches on line endings only, since each update line carries text before the output's name.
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
  // "active = on" and "active = off" must both appear, so the instance is seen both activated and
  // deactivated within one run.
  EXPECT_TRUE(has(" active = off")) << run.mOut; // deactivated at the end
  std::vector<std::string> lines = Lines(run.mOut);
  ASSERT_FALSE(lines.empty());
  std::vector<std::string> last = Words(lines.back());
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0] + " " + last[1], "service messages:");
  // The closing line's count must fall between 1 and 5 for this 5 ms run.
  int messages = std::stoi(last[2]);
  EXPECT_GE(messages, 1);
  EXPECT_LE(messages, 5);
}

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
    // Only the start of standard error is compared, so the text after each reason may vary.
    EXPECT_EQ(run.mErr.rfind(c.mErrStart, 0), 0u) << run.mErr;
  }
}

} // namespace
