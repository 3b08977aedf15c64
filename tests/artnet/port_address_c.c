/* The Port-Address helper used from C: NET:SUB:UNI text to a number and back. */
#include "artnet/port_address.h"

#include <string.h>

int beam_c_port_address(const char *text, char out[ARTNET_PORT_ADDRESS_TEXT_SIZE]) {
  uint16_t port_address = 0;
  if (!artnet_port_address_parse(text, strlen(text), &port_address)) return -1;
  artnet_port_address_text(port_address, out);
  return port_address;
}
