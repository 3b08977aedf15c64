/*
 * Renders a four-character code as text, highest byte first, with any byte outside printable ASCII
 * shown as '?'.
 */
#include "standin/plugin.h"

namespace corvala {

std::string FourCharText(uint32_t code) {
  std::string text(4, '?');
  for (int i = 0; i < 4; ++i) {
    unsigned char c = uint8_t(code >> (24 - 8 * i));
    if (c >= 0x20 && c < 0x7F) text[i] = char(c);
  }
  return text;
}

} // namespace corvala
