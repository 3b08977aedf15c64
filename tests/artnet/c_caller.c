/* The engine's public header used from C. */
#include "artnet/artnet.h"

#include <stddef.h>

/* Returns -100 when reading DMX from a null node yields a buffer; otherwise it returns the sum of
   the null-node queries and the enum values. */
int beam_c_caller(void) {
  artnet_node_list list = artnet_get_nl(NULL);
  artnet_node_type type = ARTNET_TYPE_NODE;
  artnet_port_dir_t dir = ARTNET_DIR_OUTPUT;
  if (artnet_read_dmx(NULL, 0, NULL) != NULL) return -100;
  return artnet_nl_get_length(list) + (int)type + (int)dir + artnet_get_universe_addr(NULL, 0, dir);
}
