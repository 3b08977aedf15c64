/* Argument checks shared by the engine's public operations. Each report
   names the operation it is in (__func__). */
#ifndef ARTNET_CHECKS_H
#define ARTNET_CHECKS_H

#include "artnet/private.h"

/* Each macro is wrapped in do/while (0) so that it is one statement, even after an unbraced if.
   Each one returns from the function it is used in, so only functions that return an artnet status
   code can use it. */
#define CHECK_NODE(n)                                                                                                  \
  do {                                                                                                                 \
    if (!(n)) {                                                                                                        \
      artnet_error("%s : argument 1 (artnet_node) was null", __func__);                                                \
      return ARTNET_ERR_ARG;                                                                                           \
    }                                                                                                                  \
  } while (0)

/* The index is evaluated more than once, so pass a plain variable rather than an expression with
   side effects. Negative and too-large indexes both give ARTNET_ERR_ARG after a report. */
#define CHECK_PORT(index)                                                                                              \
  do {                                                                                                                 \
    if ((index) < 0 || (index) >= ARTNET_MAX_PORTS) {                                                                  \
      artnet_error("%s : port index out of bounds (%i < 0 || %i > ARTNET_MAX_PORTS)", __func__, index, index);         \
      return ARTNET_ERR_ARG;                                                                                           \
    }                                                                                                                  \
  } while (0)

/* This dereferences n, so CHECK_NODE must come before it. A node not in ARTNET_MODE_ON gets
   ARTNET_ERR_ACTION with no report at all. */
#define CHECK_RUNNING(n)                                                                                               \
  do {                                                                                                                 \
    if ((n)->mode != ARTNET_MODE_ON) return ARTNET_ERR_ACTION;                                                         \
  } while (0)

#endif
