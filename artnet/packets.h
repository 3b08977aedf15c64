/* Art-Net wire formats: every packet kind written byte by byte in wire order.
   Builders fill a zeroed buffer of ARTNET_MAX_PACKET bytes and return the
   packet's length; none of them does I/O. */
#ifndef ARTNET_PACKETS_H
#define ARTNET_PACKETS_H

#include "artnet/artnet.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct artnet_node_s;

/* Values every packet shares. */
static const uint32_t ARTNET_PORT = 6454;
static const char ARTNET_STRING[] = "Art-Net"; /* with its zero byte: 8 bytes */
static const uint32_t ARTNET_STRING_SIZE = 8;
static const uint8_t ARTNET_VERSION = 14;
static const uint8_t OEM_HI = 0x04;
static const uint8_t OEM_LO = 0x31;
static const uint8_t ESTA_HI = 0x7F; /* prototyping range */
static const uint8_t ESTA_LO = 0xF0;
static const uint8_t TTM_REPLY_MASK = 0x01;
static const uint8_t TTM_BEHAVIOUR_MASK = 0x02;
static const uint8_t PROGRAM_NO_CHANGE = 0x7F;
static const uint8_t PROGRAM_CHANGE_MASK = 0x80;
static const uint8_t PROGRAM_DEFAULTS = 0x00;
static const uint8_t PORT_STATUS_LPT_MODE = 0x02;
static const uint8_t PORT_STATUS_SHORT = 0x04;
static const uint8_t PORT_STATUS_ERROR = 0x04;
static const uint8_t PORT_STATUS_DMX_TEXT = 0x10;
static const uint8_t PORT_STATUS_DMX_SIP = 0x20;
static const uint8_t PORT_STATUS_DMX_TEST = 0x40;
/* PORT_STATUS_DISABLED_MASK and PORT_STATUS_ACT_MASK: in for_nodes.h */
static const uint8_t PORT_DISABLE_MASK = 0x01;
static const uint8_t STATUS2_PORT_ADDRESS_15BIT = 0x08; /* the Net takes part in every Port-Address */
static const uint8_t NET_MASK = 0x7F;                   /* a Net is 7 bits; bit 7 makes a Net byte invalid */
static const uint8_t MIN_PACKET_SIZE = 10;              /* the ID and the OpCode */

/* The longest packet: an ArtTodData. */
#define ARTNET_MAX_PACKET 1228

/* Art-Net report codes (NodeReport). */
enum {
  ARTNET_RC_POWER_OK = 0x0001,
  ARTNET_RC_SOCKET_WR1 = 0x0003,
  ARTNET_RC_PARSE_FAIL = 0x0004,
  ARTNET_RC_UDP_FAIL = 0x0005,
  ARTNET_RC_SH_NAME_OK = 0x0006,
  ARTNET_RC_LO_NAME_OK = 0x0007,
  ARTNET_RC_FIRMWARE_FAIL = 0x000E,
  ARTNET_RC_USER_FAIL = 0x000F,
};

/* OpCodes. */
enum {
  ARTNET_POLL = 0x2000,
  ARTNET_REPLY = 0x2100,
  ARTNET_DMX = 0x5000,
  ARTNET_SYNC = 0x5200,
  ARTNET_ADDRESS = 0x6000,
  ARTNET_INPUT = 0x7000,
  ARTNET_TODREQUEST = 0x8000,
  ARTNET_TODDATA = 0x8100,
  ARTNET_TODCONTROL = 0x8200,
  ARTNET_RDM = 0x8300,
  ARTNET_MEDIA = 0x9000,
  ARTNET_MEDIAPATCH = 0x9200,
  ARTNET_MEDIACONTROLREPLY = 0x9300,
  ARTNET_VIDEOSETUP = 0xA010,
  ARTNET_VIDEOPALETTE = 0xA020,
  ARTNET_VIDEODATA = 0xA040,
  ARTNET_MACMASTER = 0xF000,
  ARTNET_MACSLAVE = 0xF100,
  ARTNET_FIRMWAREMASTER = 0xF200,
  ARTNET_FIRMWAREREPLY = 0xF300,
  ARTNET_IPPROG = 0xF800,
  ARTNET_IPREPLY = 0xF900,
};

/* ArtFirmwareMaster block types. */
enum {
  ARTNET_FIRMWARE_FIRMFIRST = 0x00,
  ARTNET_FIRMWARE_FIRMCONT = 0x01,
  ARTNET_FIRMWARE_FIRMLAST = 0x02,
  ARTNET_FIRMWARE_UBEAFIRST = 0x03,
  ARTNET_FIRMWARE_UBEACONT = 0x04,
  ARTNET_FIRMWARE_UBEALAST = 0x05,
};

/* Packet lengths. */
static const int ARTNET_POLL_LENGTH = 14;
static const int ARTNET_REPLY_LENGTH = 239;
static const int ARTNET_DMX_HEAD_LENGTH = 18;
static const int ARTNET_SYNC_LENGTH = 14;
static const int ARTNET_ADDRESS_LENGTH = 107;
static const int ARTNET_INPUT_LENGTH = 20;
static const int ARTNET_TODREQUEST_LENGTH = 56;
static const int ARTNET_TODDATA_LENGTH = 1228;
static const int ARTNET_TODCONTROL_LENGTH = 24;
static const int ARTNET_RDM_LENGTH = 536;
static const int ARTNET_FIRMWARE_LENGTH = 1064;
static const int ARTNET_FIRMWARE_REPLY_LENGTH = 36;
static const int ARTNET_TOD_REQUEST_MAX = 32; /* addresses per ArtTodRequest */
static const int ARTNET_TOD_DATA_MAX = 200;   /* UIDs per ArtTodData */
static const int ARTNET_RDM_DATA_MAX = 512;   /* RDM bytes per ArtRdm */

/* ArtPollReply field offsets. */
static const int REPLY_IP = 10;
static const int REPLY_PORT = 14;
static const int REPLY_VERSION = 16;
static const int REPLY_SUBSWITCH = 18;
static const int REPLY_OEM = 20;
static const int REPLY_UBEA = 22;
static const int REPLY_STATUS = 23;
static const int REPLY_ESTA = 24;
static const int REPLY_SHORT_NAME = 26;
static const int REPLY_LONG_NAME = 44;
static const int REPLY_NODE_REPORT = 108;
static const int REPLY_NUM_PORTS = 172;
static const int REPLY_PORT_TYPES = 174;
static const int REPLY_GOOD_INPUT = 178;
static const int REPLY_GOOD_OUTPUT = 182;
static const int REPLY_SW_IN = 186;
static const int REPLY_SW_OUT = 190;
static const int REPLY_SW_VIDEO = 194;
static const int REPLY_SW_MACRO = 195;
static const int REPLY_SW_REMOTE = 196;
static const int REPLY_STYLE = 200;
static const int REPLY_MAC = 201;
static const int REPLY_BIND_IP = 207;    /* the device's root address: every page carries it */
static const int REPLY_BIND_INDEX = 211; /* the page; 0 (or a reply that ends before it): the root, 1 */
static const int REPLY_STATUS2 = 212;

/* Header fields every packet shares. */
static const int HEADER_OPCODE = 8;   /* low byte first */
static const int HEADER_VERSION = 10; /* ProtVerHi, ProtVerLo */

/* Offsets in the other packets that the receive path reads. */
static const int POLL_TALK_TO_ME = 12;
static const int DMX_SEQUENCE = 12;
static const int DMX_PHYSICAL = 13;
static const int DMX_UNIVERSE = 14; /* SubUni; the Net byte follows */
static const int DMX_NET = 15;
static const int DMX_LENGTH = 16;
static const int DMX_DATA = 18;
static const int SYNC_AUX1 = 12;
static const int SYNC_AUX2 = 13;
static const int ADDRESS_NET_SWITCH = 12;
static const int ADDRESS_SHORT_NAME = 14;
static const int ADDRESS_LONG_NAME = 32;
static const int ADDRESS_SW_IN = 96;
static const int ADDRESS_SW_OUT = 100;
static const int ADDRESS_SUBSWITCH = 104;
static const int ADDRESS_SW_VIDEO = 105;
static const int ADDRESS_COMMAND = 106;
static const int INPUT_NUM_PORTS = 14;
static const int INPUT_SETTINGS = 16;
static const int TODREQUEST_COMMAND = 22;
static const int TODREQUEST_ADCOUNT = 23;
static const int TODREQUEST_ADDRESS = 24;
static const int TODDATA_PORT = 13;
static const int TODDATA_COMMAND = 22;
static const int TODDATA_ADDRESS = 23;
static const int TODDATA_UID_TOTAL = 24;
static const int TODDATA_BLOCK = 26;
static const int TODDATA_UID_COUNT = 27;
static const int TODDATA_UIDS = 28;
static const int TODCONTROL_COMMAND = 22;
static const int TODCONTROL_ADDRESS = 23;
static const int RDM_COMMAND = 22;
static const int RDM_ADDRESS = 23;
static const int RDM_DATA = 24;
static const int FIRMWARE_BLOCK_TYPE = 14;
static const int FIRMWARE_BLOCK_ID = 15;
static const int FIRMWARE_WORDS = 16;
static const int FIRMWARE_DATA = 40;
static const int FIRMWARE_REPLY_TYPE = 14;

/* ArtAddress Command values the receive path acts on; the merge commands
   come one per output port, from port 0 up. */
static const uint8_t ADDRESS_AC_RESET_RX_FLAGS = 0x05;
static const uint8_t ADDRESS_AC_MERGE_LTP_0 = 0x10;
static const uint8_t ADDRESS_AC_MERGE_HTP_0 = 0x50;

static inline uint16_t read_u16_le(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint16_t read_u16_be(const uint8_t *p) { return (uint16_t)((p[0] << 8) | p[1]); }

void pack_header(uint8_t *d, uint16_t opcode);
int pack_poll(uint8_t *d, artnet_ttm_value_t ttm);
/* port_address: SubUni in the low byte, Net in the high byte, both as given. */
int pack_dmx(uint8_t *d, uint8_t sequence, uint8_t physical, uint16_t port_address, const uint8_t *data,
             uint16_t count);
/* ArtSync: the header and two zero Aux bytes. */
int pack_sync(uint8_t *d);
int pack_address(uint8_t *d, const char *short_name, const char *long_name, const uint8_t in_addr[4],
                 const uint8_t out_addr[4], uint8_t net_switch, uint8_t subnet, uint8_t command);
int pack_input(uint8_t *d, int16_t num_ports, const uint8_t settings[4]);
int pack_tod_request(uint8_t *d, const uint8_t *addresses, int count);
/* One ArtTodData block: count UIDs of a table of total, starting at uids. */
int pack_tod_data(uint8_t *d, uint8_t port, uint8_t address, int total, uint8_t block, const uint8_t *uids, int count);
int pack_tod_control(uint8_t *d, uint8_t address, uint8_t command);
int pack_rdm(uint8_t *d, uint8_t address, const uint8_t *rdm, int length);
int pack_firmware_master(uint8_t *d, uint8_t type, uint8_t block, uint32_t words, const uint8_t *data, int length);
int pack_firmware_reply(uint8_t *d, uint8_t type);
/* The node's ArtPollReply without the live fields; -4 for a type without a style. */
int pack_reply_template(uint8_t *d, const struct artnet_node_s *n);
/* "%04x [%04i] lumenode" into the 64-byte NodeReport field. */
void pack_node_report(uint8_t *reply, int report_code, int reply_count);

#ifdef __cplusplus
}
#endif

#endif
