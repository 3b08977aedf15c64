/* The engine's per-system side: what every system's files (net_posix.cpp and
   syslog_posix.cpp, net_win32.cpp and syslog_win32.cpp) define, once each,
   with only the system calls in them. The policy that uses them is in
   net.cpp and error.cpp. Addresses are IPv4 in network order. */
#ifndef ARTNET_SYSTEM_H
#define ARTNET_SYSTEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct iface_s;
struct artnet_packet_s;

/* What the wait and the receive give besides a length. */
enum { NET_NOTHING = -1, NET_SKIPPED = -2, NET_FAILED = -3 };
/* What the error of the last failed send means. */
enum { SEND_FAILED = 0, SEND_DROPPED = 1, SEND_REFUSED = 2 };

/* The usable interfaces, in the system's order (new_iface builds the list). */
int sys_list_interfaces(struct iface_s **result);
/* inet_addr of the text (all ones when it does not convert). */
uint32_t sys_inet_addr(const char *text);
/* The bound, broadcasting UDP socket on the Art-Net port where the node's
   broadcasts arrive: on the wildcard address, or on ip, the node's own
   address, where the system hands a socket there its interface's broadcasts
   (then it is the node's only socket). */
int sys_open_socket(uint32_t ip, int32_t *sd);
/* A socket on the Art-Net port of the node's own address, which wins every
   unicast to it over wildcard sockets, others' included; -1 where the system
   would hand it broadcasts as well. */
int sys_open_own_socket(uint32_t ip, int32_t *sd);
/* Where the system can, keeps ArtDmx and ArtSync off sd's queue (keep_off
   non-zero), or lets them on again: a sender's own frames come back to it.
   Whether it could. */
int sys_keep_dmx_off(int32_t sd, int keep_off);
/* Where a datagram reaches every program of this computer on the port
   (loopback's broadcast), network order; 0 where the system has none: a
   unicast to an address of this computer reaches one socket of the port. */
uint32_t sys_local_broadcast(void);
/* Closes sd; a failure is reported and gives ARTNET_ERR_NET. */
int artnet_net_close(int sd);
/* Waits up to microseconds (to the microsecond where the system can, else
   rounded up to whole milliseconds) until one of the sockets is readable: 1
   when one is, 0 when none is in time, NET_SKIPPED when a signal interrupted
   it, NET_FAILED with the error left for artnet_net_last_error. */
int sys_wait_readable(const int32_t *sds, int count, int64_t microseconds);
/* An event set over the count sockets, which tells in one call which of
   them have a datagram waiting; -1 where the system has none (the sockets
   are read in turn then) or it cannot be made. Closed with artnet_net_close. */
int32_t sys_open_look(const int32_t *sds, int count);
/* Moves those of the count sockets in sds that look finds readable to the
   front, in their order, without waiting; how many, or NET_SKIPPED or
   NET_FAILED when the look did not happen. */
int sys_look(int32_t look, int32_t *sds, int count);
/* The most datagrams one sys_receive_batch takes: several where the system
   reads them in one call, else 1. */
int sys_batch_capacity(void);
/* Up to count datagrams from sd without waiting, in one call: each into the
   data of its record (cut to the record's size), with its length and sender;
   how many (1 to count), NET_NOTHING when none waits, NET_SKIPPED when none
   could be taken but another may (interrupted, a reset to skip), NET_FAILED
   with the error left for artnet_net_last_error. Fewer than count (at most
   the capacity): nothing more waited, or an error stopped the call, which
   the next call gives. */
int sys_receive_batch(int32_t sd, struct artnet_packet_s *records, int count);
/* One datagram to the Art-Net port of "to"; the bytes sent, or -1 with the
   error left for artnet_net_last_error. */
int sys_send_to(int32_t sd, const uint8_t *data, int32_t length, uint32_t to);
/* SEND_DROPPED for a full queue or buffer (the datagram is lost, the next one
   may pass), SEND_REFUSED for no route or no permission, SEND_FAILED for
   anything else. */
int sys_send_error_kind(void);
/* The text of the last socket error. */
const char *artnet_net_last_error(void);
/* Whether sd and `more` further sockets fit into fdset, and putting one there. */
int sys_fdset_fits(const void *fdset, int32_t sd, int more);
void sys_fdset_add(void *fdset, int32_t sd);
int sys_fdset_size(void);
/* One report to the system's log. */
void sys_write_log(const char *text);

#ifdef __cplusplus
}
#endif

#endif
