/* What the node-sharing layer (nodes/) uses of the engine beyond artnet.h:
   the port status bits it sets, the node's address and the check that it is
   still there, the lookup of a discovered node by name, the source an output
   port takes DMX from and the engine's clock (for ArtSync), the socket wait,
   and the divert of reports during a build it retries. Nothing else crosses. */
#ifndef ARTNET_FOR_NODES_H
#define ARTNET_FOR_NODES_H

#include "artnet/artnet.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

static const uint8_t PORT_STATUS_DISABLED_MASK = 0x08;
static const uint8_t PORT_STATUS_ACT_MASK = 0x80;

/* The status byte of a port as the replies show it; null for a bad port. */
uint8_t *artnet_port_status(artnet_node n, int port, artnet_port_dir_t dir);
/* The address the node was built on, network order. */
uint32_t artnet_ip_addr(artnet_node n);
/* The node's page among the nodes of its address (BindIndex); the engine
   moves it off a page another program on the address answers with. */
uint8_t artnet_bind_index(artnet_node n);
/* Whether the node is on a loopback address. */
int artnet_on_loopback(artnet_node n);
/* Whether an interface other than loopback would be taken when none is asked
   for. */
int artnet_net_has_default(void);
/* 1 when a usable interface has this address (network order), 0 when none
   has, ARTNET_ERR_NET or ARTNET_ERR_MEM when the list could not be read. */
int artnet_net_has_address(uint32_t ip_addr);
/* The live discovered node of that long name (length bytes, no terminator
   needed) whose reply came last, or null: a node that moved is found at its
   new address from its first reply there. */
artnet_node_entry artnet_find_node_by_name(artnet_node n, const char *name, size_t length);

/* The one source an output port takes DMX from (network order); 0 while it
   has none, merges two, or the port is bad. */
uint32_t artnet_dmx_source(artnet_node n, int port);
/* The engine's seconds clock, monotonic: a step of the wall clock moves no
   time-out (artnet_set_time_source replaces it). */
time_t artnet_now(void);

/* Waits up to microseconds until one of the sockets is readable: > 0 when one
   is, 0 when none is in time, < 0 when the wait was interrupted or failed. */
int artnet_wait_readable(const int32_t *sds, int count, int64_t microseconds);
/* A wait in whole milliseconds, for systems that take no finer one: rounded
   up, so that a short wait never becomes none. */
int artnet_wait_milliseconds(int64_t microseconds);

/* While fn is set (null ends it) engine reports go to it instead: the
   node-sharing layer holds back the reports of a build it retries. */
void artnet_error_divert(void (*fn)(const char *message, void *user), void *user);
/* Writes a whole report (prefix included) where undiverted reports go. */
void artnet_error_write(const char *message);

#ifdef __cplusplus
}
#endif

#endif
