// The views' shared text; see text.h.
#include "cli/views/text.h"

#include "artnet/port_address.h"

namespace corvala {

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

} // namespace corvala
