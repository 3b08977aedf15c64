// Where corvala finds plug-ins that are not given by path, and its version.
#pragma once

#include <string>

namespace corvala {

// The project's version, as in `corvala --version`.
const char *ProgramVersion();

// The plug-in folder of the installation this program belongs to (such as
// /opt/beam/lib/corvala/actors for /opt/beam/bin/corvala), found from the
// program's own place.
std::string InstalledPluginFolder();

// The file of the plug-in NAME (without suffix, e.g. "Beamcatch"): in the
// installation's plug-in folder, else where the build tree makes it. When
// neither holds it, the path it would have in the folder that exists, so that
// the "no such file" report names the folder looked in.
std::string DefaultPlugin(const std::string &name);

// PLUGIN as given on the command line: a path or an existing file is taken as
// it is; a bare name such as "Beamcast" or "Beamcast.so" is looked up as
// DefaultPlugin does.
std::string PluginFromArgument(const std::string &arg);

} // namespace corvala
