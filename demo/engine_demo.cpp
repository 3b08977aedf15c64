// Two Art-Net engine nodes talking across the private namespace pair:
// a controller polls, a receiving node answers, the controller sends DMX.
#include "artnet/private.h"
#include "support/netns.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Names the packet kinds the demo expects in its log; any other opcode gets a generic name.
const char *Kind(uint16_t type) {
  switch (type) {
  case ARTNET_POLL:
    return "ArtPoll";
  case ARTNET_REPLY:
    return "ArtPollReply";
  case ARTNET_DMX:
    return "ArtDmx";
  case ARTNET_TODREQUEST:
    return "ArtTodRequest";
  case ARTNET_TODDATA:
    return "ArtTodData";
  default:
    return "Art-Net packet";
  }
}

// Art-Net name fields are fixed-width and need not end in NUL; strnlen stops at the first NUL or
// at size.
std::string Text(const uint8_t *field, size_t size) {
  return std::string(reinterpret_cast<const char *>(field), strnlen(reinterpret_cast<const char *>(field), size));
}

// The who context is the role string passed at registration, so one handler serves both nodes.
int OnSend(artnet_node, artnet_packet_s *p, void *who) {
  std::printf("  %-10s -> %-14s to %-12s (%d bytes)\n", static_cast<const char *>(who), Kind(p->type),
              beamtest::Dotted(p->to).c_str(), p->length);
  return 0;
}

int OnReceive(artnet_node, artnet_packet_s *p, void *who) {
  std::printf("  %-10s <- %-14s from %s\n", static_cast<const char *>(who), Kind(p->type),
              beamtest::Dotted(p->from).c_str());
  return 0; // let the engine handle it as usual
}

int OnDmx(artnet_node n, int port, void *who) {
  int length = 0;
  uint8_t *dmx = artnet_read_dmx(n, port, &length);
  std::printf("  %-10s    output port %d now holds %d channels:", static_cast<const char *>(who), port, length);
  // Only the first 16 channels are printed, to keep each line short.
  for (int i = 0; i < length && i < 16; ++i) std::printf(" %02x", dmx[i]);
  std::printf("\n");
  return 0;
}

// Lets both nodes drain their sockets for a moment.
void Exchange(artnet_node a, artnet_node b) {
  // Both nodes run in this one thread, so each gets non-blocking reads (timeout 0) in turn. Twenty
  // 10 ms rounds give about 200 ms for polls, replies and DMX to cross.
  for (int i = 0; i < 20; ++i) {
    artnet_read(a, 0);
    artnet_read(b, 0);
    usleep(10 * 1000);
  }
}

// Runs inside the peer namespace and reports through out. On creation or start failure out is left
// null, which main checks.
void StartReceiver(void *out) {
  auto *node = static_cast<artnet_node *>(out);
  *node = artnet_new(beamtest::Ns().peerAddr.c_str(), 0);
  if (!*node) return;
  artnet_set_node_type(*node, ARTNET_TYPE_NODE);
  artnet_set_short_name(*node, "demo-recv");
  artnet_set_long_name(*node, "Beamworks demo receiver");
  artnet_set_port_type(*node, 0, ARTNET_PORT_ENABLE_OUTPUT, ARTNET_DATA_DMX);
  // Output port 0 on universe 1 matches the controller's input port 0, so the controller's DMX
  // reaches this port.
  artnet_set_port_addr(*node, 0, ARTNET_DIR_OUTPUT, 1);
  artnet_set_handler(*node, ARTNET_ON_SEND, &OnSend, const_cast<char *>("receiver"));
  artnet_set_handler(*node, ARTNET_ON_RECEIVE, &OnReceive, const_cast<char *>("receiver"));
  artnet_set_dmx_handler(*node, &OnDmx, const_cast<char *>("receiver"));
  std::printf("receiver: node on %s, output port 0 on universe 0x01; starting\n", beamtest::Ns().peerAddr.c_str());
  if (artnet_start(*node) != ARTNET_OK) {
    artnet_destroy(*node);
    *node = nullptr;
  }
}

} // namespace

int main() {
  beamtest::RequirePrivateNetns();
  const auto &ns = beamtest::Ns();
  std::printf("Private network: controller %s, receiver %s (peer namespace), broadcast %s\n\n", ns.addr.c_str(),
              ns.peerAddr.c_str(), ns.bcast.c_str());

  artnet_node receiver = nullptr;
  beamtest::InPeerNamespace(&StartReceiver, &receiver);
  if (!receiver) {
    std::fprintf(stderr, "receiver node could not start\n");
    return 1;
  }

  artnet_node controller = artnet_new(ns.addr.c_str(), 0);
  if (!controller) {
    std::fprintf(stderr, "controller node could not be created\n");
    return 1;
  }
  artnet_set_short_name(controller, "demo-send");
  artnet_set_long_name(controller, "Beamworks demo controller");
  // The controller's input port 0 on universe 1 is what artnet_send_dmx on port 0 sends from.
  artnet_set_port_addr(controller, 0, ARTNET_DIR_INPUT, 1);
  artnet_set_handler(controller, ARTNET_ON_SEND, &OnSend, const_cast<char *>("controller"));
  artnet_set_handler(controller, ARTNET_ON_RECEIVE, &OnReceive, const_cast<char *>("controller"));
  std::printf("controller: server node on %s, input port 0 on universe 0x01; starting (it polls)\n", ns.addr.c_str());
  // Starting makes the controller poll; the following exchange lets the receiver's reply fill its
  // node list.
  if (artnet_start(controller) != ARTNET_OK) return 1;
  Exchange(controller, receiver);

  std::printf("\ncontroller: discovered nodes\n");
  artnet_node_list list = artnet_get_nl(controller);
  for (artnet_node_entry e = artnet_nl_first(list); e; e = artnet_nl_next(list)) {
    uint32_t ip;
    // The entry holds the IP as four bytes; copying them keeps network order for Dotted.
    std::memcpy(&ip, e->ip, 4);
    std::printf("  %-12s \"%s\" / \"%s\", %d port(s), output universe 0x%02x, report \"%s\"\n",
                beamtest::Dotted(ip).c_str(), Text(e->short_name, 18).c_str(), Text(e->long_name, 64).c_str(),
                e->num_ports, e->sw_out[0], Text(e->node_report, 64).c_str());
  }

  const uint8_t frame[8] = {0xFF, 0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02};
  std::printf("\ncontroller: one DMX frame of 8 channels, broadcast\n");
  // A null entry is the broadcast case.
  artnet_send_dmx(controller, 0, sizeof frame, frame, nullptr);
  Exchange(controller, receiver);

  std::printf("\ncontroller: the same frame inverted, unicast to the node named \"demo-recv\"\n");
  uint8_t inverted[8];
  for (size_t i = 0; i < sizeof frame; ++i) inverted[i] = uint8_t(~frame[i]);
  // The node list is searched by short name, and only a match gets the unicast frame.
  for (artnet_node_entry e = artnet_nl_first(list); e; e = artnet_nl_next(list))
    if (Text(e->short_name, 18) == "demo-recv") artnet_send_dmx(controller, 0, sizeof inverted, inverted, e);
  Exchange(controller, receiver);

  // Each node is stopped before it is destroyed.
  artnet_stop(controller);
  artnet_destroy(controller);
  artnet_stop(receiver);
  artnet_destroy(receiver);
  std::printf("\ndone\n");
  return 0;
}
