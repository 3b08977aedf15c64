/* Engine-internal records and operations. Not for users of the engine. */
#ifndef ARTNET_PRIVATE_H
#define ARTNET_PRIVATE_H

#include "artnet/artnet.h"
#include "artnet/for_nodes.h"
#include "artnet/packets.h"
#include "artnet/system.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

static const uint8_t LOW_NIBBLE = 0x0F;
static const uint16_t HIGH_BYTE = 0xFF00;
static const uint16_t LOW_BYTE = 0x00FF;
static const uint32_t LOOPBACK_IP = 0x7F000001;           /* host order; compare after ntohl */
static const uint32_t LOOPBACK_BROADCAST_IP = 0x7FFFFFFF; /* host order */
static const uint8_t MERGE_TIMEOUT_SECONDS = 10;
static const uint8_t FIRMWARE_TIMEOUT_SECONDS = 20;
/* A discovered node silent for longer is taken for gone: at a poll every
   500 ms that is twenty missed replies, and it outlasts a node's restart. */
static const uint8_t NODE_TIMEOUT_SECONDS = 10;
static const uint8_t RECV_NO_DATA = 1;
static const uint8_t MAX_NODE_BCAST_LIMIT = 30;
/* A send error that repeats (a refused send, a datagram dropped under load)
   is reported at most once in this many seconds. */
static const uint8_t SEND_REPORT_SECONDS = 3;

/* Most datagrams one receive takes where the system reads several per call:
   a drain of a few hundred costs a handful of calls, and the ring's buffer
   (ARTNET_RECEIVE_BATCH packet records) stays small. */
#define ARTNET_RECEIVE_BATCH 32
#define ARTNET_HANDLER_COUNT 11
#define ARTNET_FIRMWARE_BLOCK 1024
/* Largest image an upload may announce. Real node firmware is far smaller;
   a larger FirmwareLength from the network is refused, not allocated. */
#define ARTNET_MAX_FIRMWARE_BYTES (16 * 1024 * 1024)
/* Most discovered nodes kept. Every new source address or page of an
   ArtPollReply adds one; the cap (far above any show network) keeps forged sources from
   exhausting memory. */
#define ARTNET_MAX_NODE_ENTRIES 8192

/* One packet in memory; addresses are IPv4 in network order. */
typedef struct artnet_packet_s {
  int32_t length;
  uint32_t from;
  uint32_t to;
  uint16_t type;
  uint8_t data[ARTNET_MAX_PACKET];
} artnet_packet_s, *artnet_packet;

/* A datagram the ring sent where it comes back to the ring's own sockets
   (a broadcast, or one to this computer): its length and a digest of its
   bytes. A node knows its own datagrams by what it sent, since another
   program on the same computer sends from the same address. */
typedef struct artnet_sent_s {
  uint64_t digest;
  int32_t length; /* 0: free */
} artnet_sent_s;
/* A poll answered by every page of a ring (at most 255) fits. */
#define ARTNET_SENT_RECORDS 256

/* The ring's receive buffer (ring.h): made with the ring's sockets and freed
   with them. A receive fills records from the first; the drain hands them
   out in order from `next`. A read nested in a handler hands out the rest
   before it reads anything itself, since the outer read still holds one. */
typedef struct artnet_receive_buffer_s {
  int32_t look;     /* the event set over the sockets, or -1; beside count and next, which each read asks */
  int32_t count;    /* records the last receive filled */
  int32_t next;     /* the first of them not yet handed out */
  int32_t capacity; /* records one receive may fill: what the system takes per call */
  artnet_packet_s records[ARTNET_RECEIVE_BATCH];
  int32_t written[ARTNET_RECEIVE_BATCH];   /* bytes of each record earlier datagrams may have left */
  artnet_sent_s sent[ARTNET_SENT_RECORDS]; /* the ring's own datagrams still to come back, oldest overwritten */
  int32_t sent_next;                       /* where the next one is noted */
  int32_t takes_dmx;                       /* a node of the ring reads ArtDmx or ArtSync */
  int32_t dmx_kept_off;                    /* the system keeps ArtDmx and ArtSync off the sockets */
} artnet_receive_buffer_s;

typedef struct artnet_tod_s {
  uint8_t *data; /* packed 6-byte UIDs */
  int32_t length;
  int32_t max_length;
} artnet_tod_s;

typedef struct artnet_firmware_s {
  uint16_t *data;
  int32_t bytes_current;
  int32_t bytes_total;
  uint32_t peer; /* 0 while no transfer runs */
  int32_t ubea;
  time_t last_time;
  int32_t expected_block;
  artnet_fw_complete_callback callback;
  void *user_data;
} artnet_firmware_s;

typedef struct artnet_port_base_s {
  uint8_t addr;
  uint8_t default_addr;
  uint8_t net_ctl;
  uint8_t status;
  uint8_t enabled;
  artnet_tod_s tod;
} artnet_port_base_s;

typedef struct artnet_in_port_s {
  artnet_port_base_s port;
  uint8_t seq;
} artnet_in_port_s;

typedef struct artnet_out_port_s {
  artnet_port_base_s port;
  int32_t length;
  uint8_t data[ARTNET_MAX_DMX + 1]; /* byte 0 is the start code slot, always 0 */
  artnet_merge_t merge_mode;
  uint8_t dataA[ARTNET_MAX_DMX];
  uint8_t dataB[ARTNET_MAX_DMX];
  time_t timeA;
  time_t timeB;
  uint32_t ipA; /* 0: slot free */
  uint32_t ipB;
} artnet_out_port_s;

typedef struct artnet_private_entry_s {
  artnet_node_entry_s pub; /* first: an element pointer is an entry pointer */
  struct artnet_private_entry_s *next;
  artnet_firmware_s firmware;               /* download this node sends to that peer */
  uint32_t source_ip;                       /* where its reply came from: the list key, with pub.bind_index */
  time_t last_reply;                        /* engine clock at its latest ArtPollReply */
  struct artnet_private_entry_s *hash_next; /* next of its bucket (source_ip, page) */
} artnet_private_entry_s;

/* Buckets of a node list's index by (source address, page): a power of two,
   half the entry cap, so that a full list keeps chains of two. */
#define ARTNET_NODE_BUCKETS 4096

/* The node list a ring's nodes share (every reply reaches each of them, so
   one list serves all its pages), with its index. Allocated by
   new_node_list; the list comes first, so a list pointer is a pointer to it. */
typedef struct artnet_shared_list_s {
  artnet_node_list_s list;
  int32_t users;       /* nodes holding it */
  uint32_t bcast_addr; /* the interface's, never a subscriber */
  time_t swept;        /* engine clock of the last drop of silent entries */
  int32_t swept_once;
  artnet_private_entry_s *buckets[ARTNET_NODE_BUCKETS];
} artnet_shared_list_s;

/* Reports of one kind of send error, rate limited. */
typedef struct artnet_send_errors_s {
  int32_t count;      /* since the node was made */
  int32_t unreported; /* since the last report */
  int32_t reported;   /* a report was made, at "last" */
  time_t last;
} artnet_send_errors_s;

typedef struct artnet_callback_s {
  artnet_generic_handler fn;
  void *data;
} artnet_callback_s;

typedef struct artnet_node_s {
  /* What a datagram's walk over the ring reads of each node, together. */
  struct artnet_node_s *peer; /* next node of a join ring (ring.h) */
  artnet_node_mode mode;
  int32_t dmx_any;                      /* a hook sees every ArtDmx (note_dmx_routes) */
  int32_t dmx_routes[ARTNET_MAX_PORTS]; /* each output port's Port-Address, -1 when disabled */
  int32_t sd;                           /* the ring's socket on the wildcard address: broadcasts (ring.h) */
  int32_t own_sd;  /* the ring's socket on the master's address: unicast, sending; -1: none, sd sends */
  int32_t last_sd; /* the socket that gave the last datagram, read first next time */
  artnet_receive_buffer_s *received; /* the ring's, with its sockets; null while it has none */
  artnet_node_type node_type;
  uint32_t reply_addr;
  uint32_t ip_addr;
  uint32_t bcast_addr;
  uint8_t hw_addr[ARTNET_MAC_SIZE];
  uint8_t default_subnet;
  uint8_t subnet_net_ctl;
  uint8_t net;        /* high byte of every port's Port-Address */
  uint8_t bind_index; /* this node's page among the nodes of its address, 1..255 */
  int32_t bind_moved; /* the page was moved off a clash with another program, at bind_moved_at */
  time_t bind_moved_at;
  uint8_t default_net;
  uint8_t net_net_ctl;
  int32_t reply_count;
  int32_t verbose;
  char short_name[ARTNET_SHORT_NAME_LENGTH];
  char long_name[ARTNET_LONG_NAME_LENGTH];
  uint8_t subnet;
  uint8_t oem_hi, oem_lo;
  uint8_t esta_hi, esta_lo;
  int32_t bcast_limit;
  int32_t report_code;
  artnet_callback_s handlers[ARTNET_HANDLER_COUNT];
  struct {
    artnet_dmx_handler fn;
    void *data;
  } dmx_handler;
  struct {
    artnet_sync_handler fn;
    void *data;
  } sync_handler;
  struct {
    artnet_firmware_handler fn;
    void *data;
  } firmware_handler;
  struct {
    artnet_program_handler fn;
    void *data;
  } program_handler;
  struct {
    artnet_rdm_handler fn;
    void *data;
  } rdm_handler;
  struct {
    artnet_rdm_initiate_handler fn;
    void *data;
  } rdm_initiate_handler;
  uint8_t port_types[ARTNET_MAX_PORTS];
  artnet_in_port_s in[ARTNET_MAX_PORTS];
  artnet_out_port_s out[ARTNET_MAX_PORTS];
  uint8_t reply_template[239];
  artnet_node_list_s *node_list; /* the ring's, shared by its nodes */
  int32_t read_budget;           /* datagrams one artnet_read handles at most; 0: all waiting */
  artnet_firmware_s firmware;    /* upload this node receives */
  int32_t master;                /* owns the ring's sockets */
  int32_t reading;               /* artnet_read calls under way on this node's ring */
  artnet_send_errors_s dropped;  /* datagrams the system dropped under load */
  artnet_send_errors_s refused;  /* sends the system refused (no route, not permitted) */
} artnet_node_s;

/* Error reporting and time */
void artnet_error(const char *fmt, ...)
#if defined(__MINGW32__)
    /* formatted by the C99 printf of mingw-w64, not the system's */
    __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
time_t artnet_now(void);

/* Byte order */
uint32_t artnet_misc_nbytes_to_32(const uint8_t bytes[4]);
void artnet_misc_int_to_bytes(uint32_t value, uint8_t bytes[4]);

/* Network layer: the interface choice, the socket's sharing and the send
   rules in net.cpp; the system calls in system.h. */
int artnet_net_init(artnet_node_s *n, const char *preferred_ip);
int artnet_net_start(artnet_node_s *n);
int artnet_net_recv(artnet_node_s *n, artnet_packet_s *p, int wait_seconds);
/* Reads what waits on sd into up to count records (at most the system's
   capacity) in one call, the node's own datagrams left at length 0; *got is
   how many. RECV_NO_DATA when none waits, ARTNET_OK (none got) when the call
   was interrupted, ARTNET_ERR_NET after reporting a failure. */
int net_receive(artnet_node_s *n, int32_t sd, artnet_packet_s *records, int count, int *got);
/* Waits up to seconds until a socket of the ring is readable: ARTNET_OK when
   one is (or a signal ended the wait), RECV_NO_DATA when none is in time,
   ARTNET_ERR_NET after reporting a failure. */
int net_wait(const artnet_node_s *n, int seconds);
/* The ring's open sockets, wildcard first; how many (0 to ARTNET_MAX_SOCKETS). */
int net_sockets(const artnet_node_s *n, int32_t sds[ARTNET_MAX_SOCKETS]);
/* The ring's sockets a zero-wait read goes to, as net_sockets: those the
   event set finds readable; all of them where the system has none, or when
   the look fails. */
int net_ready_sockets(const artnet_node_s *n, int32_t sds[ARTNET_MAX_SOCKETS]);
/* Closes the ring's sockets and frees its receive buffer; reports each
   failure, gives the first. */
int net_close_sockets(const artnet_node_s *n);
int artnet_net_send(artnet_node_s *n, artnet_packet_s *p);
int artnet_net_set_fdset(artnet_node_s *n, void *fdset);
int artnet_net_inet_aton(const char *text, uint32_t *addr);

/* One usable IPv4 interface; addresses in network order. */
typedef struct iface_s {
  uint32_t ip_addr;
  uint32_t bcast_addr;
  uint8_t hw_addr[ARTNET_MAC_SIZE];
  char if_name[33];
  int32_t can_default; /* running and broadcasting: taken when none is asked for */
  int32_t loopback;    /* taken when none is asked for and no other can be */
  struct iface_s *next;
} iface_s;
/* Appends a zeroed record; null (after reporting) when memory runs out. */
iface_s *new_iface(iface_s **head, iface_s **tail);
void free_ifaces(iface_s *head);
/* The first record that may be taken by default, or null. */
iface_s *first_default_iface(iface_s *list);

/* Layout of an interface-configuration (SIOCGIFCONF) list: BSD records carry
   their address length and are as long as it needs; others all have
   fixed_size bytes. */
typedef struct ifconf_layout_s {
  int bsd;
  size_t fixed_size;
} ifconf_layout_s;
typedef int (*ifconf_entry_fn)(const char *name, uint32_t ip, void *user);
/* Calls fn with the name and IPv4 address (network order) of each IPv4
   record of the list in buf, in order, until fn gives non-zero, which is
   returned; ARTNET_OK at the end. A record cut off by length ends the list. */
int ifconf_walk(const uint8_t *buf, size_t length, ifconf_layout_s layout, ifconf_entry_fn fn, void *user);
/* Leaves a received datagram at length 0 when the node's ring sent it. */
void net_accept_datagram(const artnet_node_s *n, artnet_packet_s *p);

/* The ring's own datagrams (own.cpp). */
/* Notes a datagram sent to `to` if it comes back to the ring's sockets. */
void own_note_sent(artnet_node_s *n, const artnet_packet_s *p, uint32_t to);
/* Whether a datagram from the node's address is one the ring sent and had
   not got back yet; that one is then taken off the record. */
int own_take_back(const artnet_node_s *n, const artnet_packet_s *p);
/* After a change of what the ring reads: whether it takes ArtDmx (an
   output port, a DMX or sync handler, a DMX or receive hook), and where it
   takes none, the system keeps ArtDmx and ArtSync off its sockets. */
void own_review_dmx(artnet_node_s *n);
/* Whether a reply is one of the ring's own pages as anyone can tell: from
   and naming its address, on a page of the ring, saying what that page says.
   A copy another program sends is no other node: it is never listed. */
int pages_own_page(artnet_node_s *n, const artnet_packet_s *reply);
/* Puts a reply into the ring's node list, once per ring; a page that appears
   there for the first time may be one that moved, and the entry it left
   behind goes. */
void pages_list_reply(artnet_node_s *n, const artnet_packet_s *reply);
/* For each node of the ring: where another program on the node's address
   answers with the node's own page, the node takes the lowest page free on
   the address, if its reply is the one to give way (see pages.cpp). */
void pages_heard_reply(artnet_node_s *n, const artnet_packet_s *reply);

/* Transmit builders */
int artnet_tx_poll(artnet_node_s *n, const char *ip, artnet_ttm_value_t ttm);
int artnet_tx_poll_reply(artnet_node_s *n, int response);
int artnet_tx_sync(artnet_node_s *n, const char *ip);
int artnet_tx_build_art_poll_reply(artnet_node_s *n);
int artnet_tx_tod_request(artnet_node_s *n);
int artnet_tx_tod_data(artnet_node_s *n, int port);
int artnet_tx_tod_control(artnet_node_s *n, uint8_t address, artnet_tod_command_code command);
int artnet_tx_rdm(artnet_node_s *n, uint8_t address, const uint8_t *data, int length);
int artnet_tx_firmware_packet(artnet_node_s *n, artnet_firmware_s *firmware);
int artnet_tx_firmware_reply(artnet_node_s *n, uint32_t ip, artnet_firmware_status_code code);

/* Node list and device tables */
int artnet_nl_update(artnet_node_list_s *list, const artnet_packet_s *reply);
void copy_apr_to_node_entry(artnet_node_entry_s *entry, const uint8_t *reply);
/* The first entry, of any page, whose reply came from ip. */
artnet_private_entry_s *find_entry_from_ip(artnet_node_list_s *list, uint32_t ip);
/* The entry of one page (bind_index 1..255) of the device at ip. */
artnet_private_entry_s *find_page_entry(artnet_node_list_s *list, uint32_t ip, uint8_t bind_index);
/* The page a reply of length bytes belongs to: its BindIndex, 1 for 0 or
   for a reply too short to carry one. */
uint8_t reply_page(const uint8_t *reply, int32_t length);
artnet_private_entry_s *find_private_entry(artnet_node_s *n, artnet_node_entry e);
/* universe: a 15-bit Port-Address, Net in the high byte */
int find_nodes_from_uni(artnet_node_list_s *list, uint16_t universe, uint32_t *room, int max);
/* The live entry of that long name (length bytes, no terminator needed)
   whose reply came last, or null: a node that moved is found at its new
   address from its first reply there. */
artnet_private_entry_s *find_entry_from_name(artnet_node_list_s *list, const char *name, size_t length);
/* Drops the entries silent for longer than NODE_TIMEOUT_SECONDS, except one
   a firmware download is using and the one under the walk's cursor. */
void expire_node_list(artnet_node_list_s *list, time_t now);
/* Empties the list. */
void free_node_list(artnet_node_list_s *list);
/* An empty list with one user, for a node on the interface of that
   broadcast address; null (after reporting) when memory runs out. */
artnet_node_list_s *new_node_list(uint32_t bcast_addr);
void retain_node_list(artnet_node_list_s *list);
/* Frees the list with its entries when its last user lets it go. */
void release_node_list(artnet_node_list_s *list);
int add_tod_uid(artnet_tod_s *tod, const uint8_t uid[ARTNET_RDM_UID_WIDTH]);
int remove_tod_uid(artnet_tod_s *tod, const uint8_t uid[ARTNET_RDM_UID_WIDTH]);
int flush_tod(artnet_tod_s *tod);
int reset_tod(artnet_tod_s *tod);

/* Receive path */
/* Calls a generic hook if one is registered; 0 when there is none. */
int call_hook(artnet_node_s *n, artnet_handler_name_t name, artnet_packet_s *p);
uint16_t get_type(artnet_packet_s *p);
int handle(artnet_node_s *n, artnet_packet_s *p);
void check_timeouts(artnet_node_s *n);
int handle_poll(artnet_node_s *n, artnet_packet_s *p);
int handle_dmx(artnet_node_s *n, artnet_packet_s *p);
/* Notes at the head of n what takes_dmx reads: after every change of n's
   output ports, Net, sub-net or hooks. */
void note_dmx_routes(artnet_node_s *n);
/* Whether an ArtDmx for this Port-Address does anything at n: a port of n
   takes it, or a handler of n sees every datagram or every ArtDmx. */
static inline int takes_dmx(const artnet_node_s *n, uint16_t port_address) {
  int i;
  if (n->dmx_any) return 1;
  for (i = 0; i < ARTNET_MAX_PORTS; ++i)
    if (n->dmx_routes[i] == (int32_t)port_address) return 1;
  return 0;
}
/* A well-formed ArtSync goes to the sync handler; a short one, or one of an
   older protocol, is dropped without trace. */
int handle_sync(artnet_node_s *n, artnet_packet_s *p);
void check_merge_timeouts(artnet_node_s *n, int port);
void merge(artnet_node_s *n, int port, int length, const uint8_t *latest);
int handle_address(artnet_node_s *n, artnet_packet_s *p);
int _artnet_handle_input(artnet_node_s *n, artnet_packet_s *p);
int handle_tod_request(artnet_node_s *n, artnet_packet_s *p);
int handle_tod_control(artnet_node_s *n, artnet_packet_s *p);
int handle_rdm(artnet_node_s *n, artnet_packet_s *p);
int handle_firmware(artnet_node_s *n, artnet_packet_s *p);
int handle_firmware_reply(artnet_node_s *n, artnet_packet_s *p);
void reset_firmware_upload(artnet_node_s *n);

#ifdef __cplusplus
}
#endif

#endif
