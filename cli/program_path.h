// Where the running program's file is, one way per system.
#pragma once

#include <optional>
#include <string>

namespace corvala {

// The program's own file, or nothing when the system cannot tell.
std::optional<std::string> ProgramPath();

} // namespace corvala
