/*
 * Art-Net engine: one Art-Net node per handle, driven entirely by its caller.
 * No threads, no timers: received traffic is processed inside artnet_read.
 */
#ifndef ARTNET_ARTNET_H
#define ARTNET_ARTNET_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ARTNET_MAX_PORTS 4
#define ARTNET_MAX_DMX 512
#define ARTNET_SHORT_NAME_LENGTH 18
#define ARTNET_LONG_NAME_LENGTH 64
#define ARTNET_REPORT_LENGTH 64
#define ARTNET_MAC_SIZE 6
#define ARTNET_RDM_UID_WIDTH 6
#define ARTNET_MAX_SOCKETS 2 /* a started ring's sockets: see artnet_get_sds */

/* Values from C callers may lie outside an enumeration's list; a fixed base
   type keeps every int a valid value in C++, so they can be checked and refused. */
#ifdef __cplusplus
#define ARTNET_ENUM_BASE : int
#else
#define ARTNET_ENUM_BASE
#endif

/* Result codes. */
enum {
  ARTNET_OK = 0,
  ARTNET_ERR_NET = -1,
  ARTNET_ERR_MEM = -2,
  ARTNET_ERR_ARG = -3,
  ARTNET_ERR_STATE = -4,
  ARTNET_ERR_ACTION = -5,
};

typedef enum ARTNET_ENUM_BASE {
  ARTNET_TYPE_SERVER = 0,
  ARTNET_TYPE_NODE = 1,
  ARTNET_TYPE_MEDIA_SERVER = 2,
  ARTNET_TYPE_ROUTER = 3,
  ARTNET_TYPE_BACKUP = 4,
  ARTNET_TYPE_RAW = 5,
} artnet_node_type;

typedef enum ARTNET_ENUM_BASE {
  ARTNET_MODE_STANDBY = 1,
  ARTNET_MODE_ON = 2,
} artnet_node_mode;

typedef enum ARTNET_ENUM_BASE {
  ARTNET_DIR_INPUT = 1,  /* carries DMX from this node onto the network */
  ARTNET_DIR_OUTPUT = 2, /* takes DMX from the network */
} artnet_port_dir_t;

typedef enum ARTNET_ENUM_BASE {
  ARTNET_PORT_ENABLE_INPUT = 0x40,
  ARTNET_PORT_ENABLE_OUTPUT = 0x80,
} artnet_port_settings_t;

typedef enum ARTNET_ENUM_BASE {
  ARTNET_DATA_DMX = 0x00,
} artnet_port_data_code;

typedef uint8_t artnet_ttm_value_t;
#define ARTNET_TTM_REPLY_ON_CHANGE ((artnet_ttm_value_t)0xFD)

typedef enum ARTNET_ENUM_BASE {
  ARTNET_MERGE_HTP = 0,
  ARTNET_MERGE_LTP = 1,
} artnet_merge_t;

typedef enum ARTNET_ENUM_BASE {
  ARTNET_ON_RECEIVE = 0,
  ARTNET_ON_SEND = 1,
  ARTNET_ON_POLL = 2,
  ARTNET_ON_REPLY = 3,
  ARTNET_ON_DMX = 4,
  ARTNET_ON_ADDRESS = 5,
  ARTNET_ON_INPUT = 6,
  ARTNET_ON_TOD_REQUEST = 7,
  ARTNET_ON_TOD_DATA = 8,
  ARTNET_ON_TOD_CONTROL = 9,
  ARTNET_ON_RDM = 10,
} artnet_handler_name_t;

/* ArtFirmwareReply types. */
typedef enum ARTNET_ENUM_BASE {
  ARTNET_FIRMWARE_BLOCKGOOD = 0x00,
  ARTNET_FIRMWARE_ALLGOOD = 0x01,
  ARTNET_FIRMWARE_FAIL = 0xFF,
} artnet_firmware_status_code;

/* ArtTodControl commands. */
typedef enum ARTNET_ENUM_BASE {
  ARTNET_TOD_NONE = 0x00,
  ARTNET_TOD_FLUSH = 0x01,
} artnet_tod_command_code;

typedef struct artnet_node_s *artnet_node;
struct artnet_packet_s;
struct artnet_private_entry_s;

/* One discovered node, as its ArtPollReply describes it. */
typedef struct artnet_node_entry_s {
  uint8_t ip[4]; /* IP field of the reply, network order */
  uint16_t version;
  uint16_t subswitch;
  uint16_t oem;
  uint8_t ubea_version;
  uint8_t esta[2];
  uint8_t short_name[ARTNET_SHORT_NAME_LENGTH]; /* as received: may lack a terminator */
  uint8_t long_name[ARTNET_LONG_NAME_LENGTH];   /* as received: may lack a terminator */
  uint8_t node_report[ARTNET_REPORT_LENGTH];    /* as received: may lack a terminator */
  int16_t num_ports;
  uint8_t port_types[ARTNET_MAX_PORTS];
  uint8_t good_input[ARTNET_MAX_PORTS];
  uint8_t good_output[ARTNET_MAX_PORTS];
  uint8_t sw_in[ARTNET_MAX_PORTS];
  uint8_t sw_out[ARTNET_MAX_PORTS];
  uint8_t sw_video;
  uint8_t sw_macro;
  uint8_t sw_remote;
  uint8_t style;
  uint8_t mac[ARTNET_MAC_SIZE];
  uint8_t bind_index; /* the page of the device at that address, 1..255: BindIndex, 0 read as 1 */
} artnet_node_entry_s, *artnet_node_entry;

typedef struct artnet_node_list_s {
  struct artnet_private_entry_s *first;
  struct artnet_private_entry_s *current; /* iteration cursor, shared by all walks */
  struct artnet_private_entry_s *last;
  int32_t length;
} artnet_node_list_s, *artnet_node_list;

typedef struct artnet_node_config_s {
  char short_name[ARTNET_SHORT_NAME_LENGTH];
  char long_name[ARTNET_LONG_NAME_LENGTH];
  uint8_t subnet;
  uint8_t in_ports[ARTNET_MAX_PORTS];  /* universe nibble of each input port */
  uint8_t out_ports[ARTNET_MAX_PORTS]; /* universe nibble of each output port */
  uint8_t net;                         /* bits 8..14 of every port's Port-Address */
  uint8_t ip[4];                       /* the interface address, network order */
} artnet_node_config_s, *artnet_node_config;

/* An ArtDmx as it arrived, whatever its Port-Address: what a handler that
   watches every frame (a network monitor) reads of it. port_address: SubUni
   low, Net high, as sent (a Net with bit 7 set is no Port-Address); length:
   the channels that arrived, the Length field cut to the datagram and to 512. */
typedef struct artnet_dmx_packet_s {
  uint32_t from; /* the sender, network order */
  uint16_t port_address;
  int32_t length;
  const uint8_t *data; /* inside the packet: good while the handler runs */
} artnet_dmx_packet_s;

typedef int (*artnet_generic_handler)(artnet_node n, struct artnet_packet_s *packet, void *user);
typedef int (*artnet_dmx_handler)(artnet_node n, int port, void *user);
/* from: the ArtSync's source address, network order */
typedef int (*artnet_sync_handler)(artnet_node n, uint32_t from, void *user);
/* length: bytes when the image arrived in its first block, 16-bit words otherwise */
typedef int (*artnet_firmware_handler)(artnet_node n, int ubea, uint16_t *image, int length, void *user);
typedef int (*artnet_program_handler)(artnet_node n, void *user);
typedef int (*artnet_rdm_handler)(artnet_node n, int address, uint8_t *rdm, int length, void *user);
typedef int (*artnet_rdm_initiate_handler)(artnet_node n, int port, void *user);
typedef int (*artnet_fw_complete_callback)(artnet_node n, artnet_firmware_status_code result, void *user);

/* Lifecycle */
artnet_node artnet_new(const char *ip, int verbose);
/* Opens the socket and announces the node. Once the socket is bound the
   node is started: announcements the network refuses are reported, not
   returned. */
int artnet_start(artnet_node n);
int artnet_stop(artnet_node n);
/* Stops a running node first, so no socket is left open. */
int artnet_destroy(artnet_node n);
/* Puts other (not started, nor any node of its ring) into n's ring: the ring
   shares its sockets and reading any of its nodes hands every datagram to
   each started node. If n's ring runs, other takes its sockets at once.
   Stopping or destroying a node takes it out of its ring; the sockets are
   closed with the last started node. None of these is allowed from a
   handler while artnet_read walks that ring (ARTNET_ERR_STATE). The ring's
   own-address socket is on the address of the node that opened the
   sockets; a node of another address gets its unicast through the wildcard
   socket, shared with every other program there. */
int artnet_join(artnet_node n, artnet_node other);

/* Configuration */
int artnet_setoem(artnet_node n, uint8_t hi, uint8_t lo);
int artnet_setesta(artnet_node n, uint8_t hi, uint8_t lo);
int artnet_set_bcast_limit(artnet_node n, int limit);
int artnet_set_node_type(artnet_node n, artnet_node_type type);
int artnet_set_short_name(artnet_node n, const char *name);
int artnet_set_long_name(artnet_node n, const char *name);
int artnet_set_subnet_addr(artnet_node n, uint8_t subnet);
/* Net 0..127: bits 8..14 of the 15-bit Port-Address of every port. */
int artnet_set_net_addr(artnet_node n, uint8_t net);
/* BindIndex 1..255 of every ArtPollReply (1 from artnet_new): the page that
   tells this node apart from others on the same address. A caller with
   several nodes on one address gives each its own; 0 is ARTNET_ERR_ARG. */
int artnet_set_bind_index(artnet_node n, uint8_t index);
int artnet_set_port_type(artnet_node n, int port, artnet_port_settings_t settings, artnet_port_data_code data);
int artnet_set_port_addr(artnet_node n, int port, artnet_port_dir_t dir, uint8_t universe);
int artnet_disable_port(artnet_node n, int port, artnet_port_dir_t dir);

/* Handlers */
int artnet_set_handler(artnet_node n, artnet_handler_name_t name, artnet_generic_handler fn, void *user);
int artnet_set_dmx_handler(artnet_node n, artnet_dmx_handler fn, void *user);
/* Called for every well-formed ArtSync received; holding outputs until it
   comes is the caller's part. */
int artnet_set_sync_handler(artnet_node n, artnet_sync_handler fn, void *user);
int artnet_set_firmware_handler(artnet_node n, artnet_firmware_handler fn, void *user);
int artnet_set_program_handler(artnet_node n, artnet_program_handler fn, void *user);
int artnet_set_rdm_handler(artnet_node n, artnet_rdm_handler fn, void *user);
int artnet_set_rdm_initiate_handler(artnet_node n, artnet_rdm_initiate_handler fn, void *user);

/* Accessors */
uint8_t *artnet_read_dmx(artnet_node n, int port, int *length);
int artnet_get_universe_addr(artnet_node n, int port, artnet_port_dir_t dir);
int artnet_get_config(artnet_node n, artnet_node_config_s *config);
/* A started node's socket on the wildcard address of port 6454, where
   broadcasts arrive. POSIX systems add a second socket on the node's own
   address and port 6454, where its unicast arrives and which sends; a caller
   that waits for traffic before artnet_read waits on every socket of
   artnet_get_sds. */
int artnet_get_sd(artnet_node n);
/* Fills sds with a started node's sockets, the artnet_get_sd one first, and
   gives how many there are (1 or 2); ARTNET_ERR_ACTION when not started. */
int artnet_get_sds(artnet_node n, int32_t sds[ARTNET_MAX_SOCKETS]);
/* fdset: an fd_set, given every socket of artnet_get_sds; a descriptor at or
   beyond FD_SETSIZE is refused with ARTNET_ERR_NET and none is added */
int artnet_set_fdset(artnet_node n, void *fdset);
int artnet_dump_config(artnet_node n);
char *get_port_status_string(uint8_t status);
char *artnet_strerror(void);

/* Reading the packet a handler was given: its OpCode (0x5000 for ArtDmx,
   0x2100 for ArtPollReply), and an ArtDmx (ARTNET_ERR_ARG for any other
   packet, or one shorter than the ArtDmx header). */
int artnet_packet_opcode(const struct artnet_packet_s *packet);
int artnet_read_dmx_packet(const struct artnet_packet_s *packet, artnet_dmx_packet_s *out);

/* Discovered nodes: those whose ArtPollReply came within the last 10 s (or
   that a firmware download is using). A silent one is left out at once and
   freed at the next reply or walk, so an entry pointer is good only until then. */
/* At most this many datagrams are handled by one artnet_read of the node
   with a zero wait, shared out between its sockets; the rest wait for the
   next read, so a flood cannot hold the caller. 0 (the default) reads every
   datagram waiting. */
int artnet_set_read_budget(artnet_node n, int datagrams);
artnet_node_list artnet_get_nl(artnet_node n);
artnet_node_entry artnet_nl_first(artnet_node_list list);
artnet_node_entry artnet_nl_next(artnet_node_list list);
int artnet_nl_get_length(artnet_node_list list);

/* Sending */
int artnet_send_poll(artnet_node n, const char *ip, artnet_ttm_value_t talk_to_me);
int artnet_send_poll_reply(artnet_node n);
int artnet_send_dmx(artnet_node n, int port, uint16_t length, const uint8_t *data, artnet_node_entry target);
/* One ArtDmx, as artnet_send_dmx, to every discovered node that lists the
   port's universe among its outputs (beyond 30 such nodes, one broadcast).
   Gives how many output ports of discovered nodes list it, 0 (and sends
   nothing) when none does, or artnet_send_dmx's error. */
int artnet_send_dmx_to_subscribers(artnet_node n, int port, uint16_t length, const uint8_t *data);
/* One ArtSync to the interface's broadcast address, or to ip when given:
   nodes that hold their outputs for it show the frames sent before it. */
int artnet_send_sync(artnet_node n, const char *ip);
int artnet_raw_send_dmx(artnet_node n, uint8_t universe, uint16_t length, const uint8_t *data);
int artnet_send_address(artnet_node n, artnet_node_entry e, const char *short_name, const char *long_name,
                        const uint8_t in_addr[ARTNET_MAX_PORTS], const uint8_t out_addr[ARTNET_MAX_PORTS],
                        uint8_t subnet, uint8_t command);
/* As artnet_send_address, with a NetSwitch byte (0x80 | net: program, 0x00:
   default, 0x7F: no change); artnet_send_address leaves the Net unchanged. */
int artnet_send_address_net(artnet_node n, artnet_node_entry e, const char *short_name, const char *long_name,
                            const uint8_t in_addr[ARTNET_MAX_PORTS], const uint8_t out_addr[ARTNET_MAX_PORTS],
                            uint8_t net_switch, uint8_t subnet, uint8_t command);
int artnet_send_input(artnet_node n, artnet_node_entry e, const uint8_t settings[ARTNET_MAX_PORTS]);
int artnet_send_firmware(artnet_node n, artnet_node_entry e, int ubea, const uint16_t *image, int words,
                         artnet_fw_complete_callback done, void *user);
int artnet_send_firmware_reply(artnet_node n, artnet_node_entry e, artnet_firmware_status_code code);
int artnet_send_tod_request(artnet_node n);
int artnet_send_tod_control(artnet_node n, uint8_t address, artnet_tod_command_code command);
int artnet_send_tod_data(artnet_node n, int port);
int artnet_send_rdm(artnet_node n, uint8_t address, const uint8_t *data, int length);

/* RDM device tables */
int artnet_add_rdm_device(artnet_node n, int port, const uint8_t uid[ARTNET_RDM_UID_WIDTH]);
int artnet_add_rdm_devices(artnet_node n, int port, const uint8_t *uids, int count);
int artnet_remove_rdm_device(artnet_node n, int port, const uint8_t uid[ARTNET_RDM_UID_WIDTH]);

/* Receiving: drains the ring's sockets, waiting up to timeout seconds for each datagram. */
int artnet_read(artnet_node n, int timeout);

/* Kept for callers of the old threaded sender; every packet is sent synchronously. */
int artnet_send_thread_create(void);
int artnet_send_thread_dispose(void);
int artnet_send_thread_store_packet(void);

/* Seams for the host application and tests. */
/* Engine errors go to sink (full text, "artnet error: " included); null restores the system log. */
void artnet_set_error_sink(void (*sink)(const char *message, void *user), void *user);
/* Seconds clock of every time-out (ageing, merge slots, sync, firmware);
   null restores the system's monotonic clock, which a wall-clock step leaves alone. */
void artnet_set_time_source(time_t (*now)(void));

#ifdef __cplusplus
}
#endif

#endif
