#include "cli/installation.h"

#include "cli/program_path.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace corvala {

namespace {

namespace fs = std::filesystem;

// This project's plug-ins and where the build tree puts them, beside cli/.
struct CBuiltPlugin {
  const char *mName;
  const char *mBuildFolder;
};
constexpr CBuiltPlugin kBuiltPlugins[] = {{"Beamcatch", "../actors/receive"}, {"Beamcast", "../actors/send"}};

std::string Normal(const std::string &path) { return fs::path(path).lexically_normal().generic_string(); }

bool IsFile(const std::string &path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool IsFolder(const std::string &path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool EndsWith(const std::string &text, const std::string &tail) {
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A file built beside this program, given relative to its folder (such as
// "../actors/receive/Beamcatch.so"); taken from the working directory, said
// once on standard error, when the system cannot tell where the program is.
std::string BesideProgram(const std::string &relativePath) {
  std::optional<std::string> self = ProgramPath();
  if (!self) {
    static bool sTold = false;
    if (!sTold)
      std::fprintf(stderr, "corvala: cannot tell where this program is; looking from the working directory\n");
    sTold = true;
    return "./" + relativePath;
  }
  size_t slash = self->find_last_of("/\\");
  return (slash == std::string::npos ? std::string(".") : self->substr(0, slash)) + "/" + relativePath;
}

} // namespace

const char *ProgramVersion() { return BEAM_VERSION; }

std::string InstalledPluginFolder() { return Normal(BesideProgram(BEAM_PLUGINDIR_FROM_BINDIR)); }

std::string DefaultPlugin(const std::string &name) {
  const std::string file = name + BEAM_PLUGIN_SUFFIX;
  std::vector<std::string> folders = {InstalledPluginFolder()};
  for (const CBuiltPlugin &p : kBuiltPlugins) {
    if (name == p.mName) folders.push_back(Normal(BesideProgram(p.mBuildFolder)));
  }
  for (const std::string &folder : folders) {
    if (IsFile(folder + "/" + file)) return folder + "/" + file;
  }
  for (const std::string &folder : folders) {
    if (IsFolder(folder)) return folder + "/" + file;
  }
  return folders.front() + "/" + file;
}

std::string PluginFromArgument(const std::string &arg) {
  if (arg.empty() || arg.find_first_of("/\\") != std::string::npos || IsFile(arg)) return arg;
  const std::string suffix = BEAM_PLUGIN_SUFFIX;
  return DefaultPlugin(EndsWith(arg, suffix) ? arg.substr(0, arg.size() - suffix.size()) : arg);
}

} // namespace corvala
