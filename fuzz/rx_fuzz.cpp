// Feeds arbitrary datagrams, and short sequences of them, through the receive
// path of a running node, so that merge, programming, RDM, upload and download
// state is all reached.
//
// An input is one config byte, then records:
//   h0   bits 0-1 source (10.99.0.2, 10.99.0.3, 10.99.0.1, 10.99.0.2)
//        bits 2-4 seconds the clock moves on before the record
//        bit 5    prepend the Art-Net ID to the payload
//        bit 6    send through the socket from the peer and drain with artnet_read
//        bit 7    afterwards start a firmware download to that source's list entry
//   h1 h2 payload length, low byte first (at most 1228, cut at the input's end)
//   payload
// Most records go straight to get_type/handle, as artnet_read does after the
// receive; socket records take the whole path through artnet_read.
#include "artnet/packets.h"
#include "artnet/private.h"
#include "support/netns.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const int kMaxRecords = 64;
const int kMaxSocketRecords = 4;
const time_t kSteps[8] = {0, 0, 1, 2, 5, 10, 11, 20};

artnet_node gNode = nullptr;
std::unique_ptr<beamtest::UdpSocket> gPeer;
uint32_t gSources[4];
time_t gNow = 1000000;
volatile uint32_t gSink = 0; // keeps handler reads from being optimised away
uint16_t gImage[4096];

time_t Now() { return gNow; }
void Touch(const uint8_t *bytes, int length) {
  uint32_t sum = 0;
  for (int i = 0; i < length; i++) sum += bytes[i];
  gSink = sum;
}
void Quiet(const char *, void *) {}

// Handlers read everything the engine hands them, so ASan sees any bad range.
int OnDmx(artnet_node n, int port, void *) {
  int length = 0;
  uint8_t *data = artnet_read_dmx(n, port, &length);
  Touch(data, length);
  return 0;
}

int OnFirmware(artnet_node n, int ubea, uint16_t *image, int, void *) {
  Touch(reinterpret_cast<const uint8_t *>(image), n->firmware.bytes_total);
  return ubea;
}

int OnRdm(artnet_node, int address, uint8_t *rdm, int length, void *) {
  Touch(rdm, length);
  return address & 1;
}

int OnInitiate(artnet_node, int port, void *) { return port; }
int OnProgram(artnet_node n, void *) {
  artnet_node_config_s config;
  artnet_get_config(n, &config);
  return 0;
}
int OnDownload(artnet_node, artnet_firmware_status_code result, void *) { return int(result); }

void ResetNode(uint8_t config) {
  artnet_node_s *n = gNode;
  n->node_type = artnet_node_type(config % 6);
  reset_firmware_upload(n);
  free_node_list(n->node_list);
  n->subnet = 0;
  n->default_subnet = 0;
  n->subnet_net_ctl = 0;
  n->net = 0;
  n->default_net = 0;
  n->net_net_ctl = 0;
  n->report_code = ARTNET_RC_POWER_OK;
  n->reply_addr = n->bcast_addr;
  for (int i = 0; i < ARTNET_MAX_PORTS; i++) {
    artnet_in_port_s &in = n->in[i];
    in.port.addr = in.port.default_addr = uint8_t(i);
    in.port.net_ctl = 0;
    in.port.status = 0;
    in.port.enabled = 1;
    in.seq = 0;
    artnet_out_port_s &out = n->out[i];
    out.port.addr = out.port.default_addr = uint8_t((config & 0x40) ? 0 : i); // all on one universe
    out.port.net_ctl = 0;
    out.port.status = 0;
    out.port.enabled = (config >> 3) & 1 ? uint8_t(i != 3) : 1;
    out.length = 0;
    std::memset(out.data, 0, sizeof out.data);
    std::memset(out.dataA, 0, sizeof out.dataA);
    std::memset(out.dataB, 0, sizeof out.dataB);
    out.ipA = out.ipB = 0;
    out.timeA = out.timeB = 0;
    out.merge_mode = (config & 0x80) ? ARTNET_MERGE_LTP : ARTNET_MERGE_HTP;
    flush_tod(&out.port.tod);
    for (int k = 0; k < 3 * i; k++) {
      const uint8_t uid[ARTNET_RDM_UID_WIDTH] = {0x7f, 0xf0, 0, 0, uint8_t(i), uint8_t(k)};
      add_tod_uid(&out.port.tod, uid);
    }
  }
  gNow = 1000000;
}

void Direct(uint32_t from, const uint8_t *bytes, size_t length) {
  artnet_packet_s p;
  std::memset(p.data, 0, sizeof p.data);
  std::memcpy(p.data, bytes, length);
  p.length = int32_t(length);
  p.from = from;
  p.to = gNode->ip_addr;
  check_timeouts(gNode);
  if (p.length > MIN_PACKET_SIZE && get_type(&p) != 0) handle(gNode, &p);
}

void ThroughSocket(const uint8_t *bytes, size_t length) {
  gPeer->SendTo(beamtest::Ns().addr, std::vector<uint8_t>(bytes, bytes + length));
  int32_t sds[ARTNET_MAX_SOCKETS];
  pollfd pfds[ARTNET_MAX_SOCKETS];
  const int count = artnet_get_sds(gNode, sds);
  for (int i = 0; i < count; ++i) pfds[i] = {sds[i], POLLIN, 0};
  poll(pfds, nfds_t(count > 0 ? count : 0), 50);
  if (artnet_read(gNode, 0) != ARTNET_OK) std::abort();
  std::vector<uint8_t> discard;
  while (gPeer->Receive(discard, nullptr, 0)) {
  }
}

void StartDownload(uint32_t to, uint8_t ubea, size_t words) {
  artnet_private_entry_s *e = find_entry_from_ip(gNode->node_list, to);
  if (!e) return;
  artnet_send_firmware(gNode, &e->pub, ubea & 1, gImage, int(words % (sizeof gImage / 2)), OnDownload, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  beamtest::RequirePrivateNetns(); // before any socket
  artnet_set_error_sink(&Quiet, nullptr);
  artnet_set_time_source(&Now);
  const auto &ns = beamtest::Ns();
  gSources[0] = beamtest::Ip(ns.peerAddr);
  gSources[1] = beamtest::Ip(ns.addr2);
  gSources[2] = beamtest::Ip(ns.addr);
  gSources[3] = gSources[0];
  for (size_t i = 0; i < sizeof gImage / 2; i++) gImage[i] = uint16_t(i * 2654435761u);

  gNode = artnet_new(ns.addr.c_str(), 0);
  if (!gNode) {
    std::fprintf(stderr, "rx_fuzz: cannot create a node on %s\n", ns.addr.c_str());
    std::exit(1);
  }
  artnet_set_dmx_handler(gNode, OnDmx, nullptr);
  artnet_set_firmware_handler(gNode, OnFirmware, nullptr);
  artnet_set_rdm_handler(gNode, OnRdm, nullptr);
  artnet_set_rdm_initiate_handler(gNode, OnInitiate, nullptr);
  artnet_set_program_handler(gNode, OnProgram, nullptr);
  if (artnet_start(gNode) != ARTNET_OK) {
    std::fprintf(stderr, "rx_fuzz: cannot start the node\n");
    std::exit(1);
  }
  gPeer = std::make_unique<beamtest::UdpSocket>(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  ResetNode(data[0]);
  size_t pos = 1;
  int socketRecords = 0;
  uint8_t packet[ARTNET_MAX_PACKET];

  for (int r = 0; r < kMaxRecords && pos + 3 <= size; r++) {
    const uint8_t h = data[pos];
    size_t length = size_t(data[pos + 1]) | size_t(data[pos + 2]) << 8;
    pos += 3;
    if (length > size - pos) length = size - pos;
    const uint32_t from = gSources[h & 3];
    gNow += kSteps[(h >> 2) & 7];

    size_t head = 0;
    if (h & 0x20) {
      std::memcpy(packet, ARTNET_STRING, ARTNET_STRING_SIZE);
      head = ARTNET_STRING_SIZE;
    }
    if (length > sizeof packet - head) length = sizeof packet - head;
    std::memcpy(packet + head, data + pos, length);
    pos += length;

    if ((h & 0x40) && socketRecords < kMaxSocketRecords) {
      socketRecords++;
      ThroughSocket(packet, head + length);
    } else {
      Direct(from, packet, head + length);
    }
    if (h & 0x80) StartDownload(from, uint8_t(length), length * 7);
  }
  return 0;
}
