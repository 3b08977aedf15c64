// Loading a plug-in, making an instance and setting its inputs for a corvala
// command, each telling on standard error (report.h) what fails.
#pragma once

#include "standin/host.h"

#include <string>

namespace corvala {

// Loads the plug-in or prints the one-line reason ("corvala: PATH: reason").
CPlugin *LoadOrReport(CHost &host, const std::string &path);
// Loads the plug-in as LoadOrReport and makes one instance of it; null when
// it does not load.
CInstance *LoadInstance(CHost &host, const std::string &path);

// Sets one input from its text, or prints that the plug-in does not take it.
bool SetInputOrReport(CInstance &inst, const std::string &name, const std::string &value);

} // namespace corvala
