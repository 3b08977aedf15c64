// Text that every view of the tool writes the same way.
#pragma once

#include <cstdint>
#include <string>

namespace corvala {

// The line cut to `columns` characters, without trailing blanks.
std::string Fit(std::string line, int columns);

// A Port-Address as NET:SUB:UNI, such as "1:2:12".
std::string PortAddressText(uint16_t portAddress);

// An IPv4 address held in network order, as 10.0.0.1.
std::string DottedText(uint32_t address);
// Its value, so that addresses sort as their text reads.
uint32_t AddressValue(uint32_t address);

} // namespace corvala
