// Text that every view of the tool writes the same way.
#pragma once

#include <cstdint>
#include <string>

namespace corvala {

// The line cut to `columns` characters, without trailing blanks.
std::string Fit(std::string line, int columns);

// A Port-Address as NET:SUB:UNI, such as "1:2:12".
std::string PortAddressText(uint16_t portAddress);

} // namespace corvala
