// The views' shared text; see text.h.
#include "cli/views/text.h"

#include "artnet/port_address.h"

#include <cstring>

namespace corvala {

// Cuts first and then strips trailing blanks, so padding from fixed-width columns never reaches
// the terminal edge.
std::string Fit(std::string line, int columns) {
  if (line.size() > size_t(columns)) line.resize(size_t(columns));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string PortAddressText(uint16_t portAddress) {
  char text[ARTNET_PORT_ADDRESS_TEXT_SIZE];
  artnet_port_address_text(portAddress, text);
  return text;
}

uint32_t AddressValue(uint32_t address) {
  uint8_t b[4];
  std::memcpy(b, &address, sizeof b);
  // Reading the bytes in memory order gives the same value on any host: an address stored as bytes
  // 10,0,0,1 yields 0x0A000001.
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

std::string DottedText(uint32_t address) {
  const uint32_t v = AddressValue(address);
  return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." + std::to_string(v >> 8 & 0xFF) + "." +
         std::to_string(v & 0xFF);
}

} // namespace corvala
