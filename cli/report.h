// What the corvala commands tell on standard error: their own messages,
// the plug-in's failed assertions and the host's notes.
#pragma once

#include "standin/host.h"

#include <cstddef>
#include <string>

namespace corvala {

// "corvala: MESSAGE" on stderr.
void PrintError(const std::string &message);

// Prints assertion reports as they arrive.
void ReportAssertionsToStderr(CHost &host);
// Prints what the host noted about the plug-in; returns how many.
size_t PrintHostNotes(const CHost &host);

} // namespace corvala
