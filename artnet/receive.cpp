// Receive path: drains the socket, validates each datagram as Art-Net and
// dispatches it by opcode. Answers ArtPoll here; DMX merging is in merge.cpp,
// programming, RDM and firmware in program.cpp and firmware.cpp.
#include "artnet/checks.h"
#include "artnet/packets.h"
#include "artnet/ring.h"

#include <cstring>

namespace {

// Clears the record past what the receive wrote. The size is hidden from the
// compiler, which would otherwise inline a string store that is slow on the
// unaligned tail; the C library's memset is not.
void clear_tail(artnet_packet_s *p) {
  size_t from = size_t(p->length);
  if (from >= sizeof p->data) return;
#if defined(__GNUC__)
  __asm__("" : "+r"(from));
#endif
  std::memset(p->data + from, 0, sizeof p->data - from);
}

// Counts a read under way on every node of n's ring.
void mark_reading(artnet_node_s *n, int delta) {
  ring_for_each(n, [delta](artnet_node_s *t) { t->reading += delta; });
}

int drain(artnet_node_s *n, int timeout) {
  artnet_packet_s p;
  for (;;) {
    check_timeouts(n);

    int ret = artnet_net_recv(n, &p, timeout);
    if (ret < 0) return ret;
    if (ret == RECV_NO_DATA) return ARTNET_OK;
    if (p.length <= 0) continue; // our own datagram, or interrupted
    // A short datagram must read zeros past its end, never bytes of an
    // earlier one: the receive wrote the first length bytes, clear the rest.
    clear_tail(&p);

    ring_for_each_other(n, check_timeouts);

    if (p.length <= MIN_PACKET_SIZE || get_type(&p) == 0) continue;

    handle(n, &p);
    // Each other node of the ring sees every datagram too, except one it
    // sent itself or while it is not started.
    ring_for_each_other(n, [&p](artnet_node_s *t) {
      if (t->mode == ARTNET_MODE_ON && p.from != t->ip_addr) handle(t, &p);
    });
  }
}

} // namespace

extern "C" {

int call_hook(artnet_node_s *n, artnet_handler_name_t name, artnet_packet_s *p) {
  const artnet_callback_s &h = n->handlers[name];
  return h.fn ? h.fn(n, p, h.data) : 0;
}

int artnet_read(artnet_node n, int timeout) {
  CHECK_NODE(n);
  CHECK_RUNNING(n);

  mark_reading(n, 1);
  int ret = drain(n, timeout);
  mark_reading(n, -1);
  return ret;
}

uint16_t get_type(artnet_packet_s *p) {
  if (p->length < MIN_PACKET_SIZE) return 0;
  if (std::memcmp(p->data, ARTNET_STRING, ARTNET_STRING_SIZE) != 0) return 0;
  p->type = read_u16_le(p->data + HEADER_OPCODE);
  return p->type;
}

void check_timeouts(artnet_node_s *n) {
  if (n->firmware.peer == 0) return;
  if (artnet_now() - n->firmware.last_time >= FIRMWARE_TIMEOUT_SECONDS) {
    reset_firmware_upload(n);
    n->report_code = ARTNET_RC_FIRMWARE_FAIL;
  }
}

int handle(artnet_node_s *n, artnet_packet_s *p) {
  if (call_hook(n, ARTNET_ON_RECEIVE, p)) return 0;

  switch (p->type) {
  case ARTNET_POLL:
    handle_poll(n, p);
    break;
  case ARTNET_REPLY:
    artnet_nl_update(&n->node_list, p);
    call_hook(n, ARTNET_ON_REPLY, p);
    break;
  case ARTNET_DMX:
    handle_dmx(n, p);
    break;
  case ARTNET_SYNC:
    handle_sync(n, p);
    break;
  case ARTNET_ADDRESS:
    handle_address(n, p);
    break;
  case ARTNET_INPUT:
    _artnet_handle_input(n, p);
    break;
  case ARTNET_TODREQUEST:
    handle_tod_request(n, p);
    break;
  case ARTNET_TODDATA:
    call_hook(n, ARTNET_ON_TOD_DATA, p);
    break;
  case ARTNET_TODCONTROL:
    handle_tod_control(n, p);
    break;
  case ARTNET_RDM:
    handle_rdm(n, p);
    break;
  case ARTNET_FIRMWAREMASTER:
    handle_firmware(n, p);
    break;
  case ARTNET_FIRMWAREREPLY:
    handle_firmware_reply(n, p);
    break;
  case ARTNET_MEDIA:
  case ARTNET_MEDIAPATCH:
  case ARTNET_MEDIACONTROLREPLY:
  case ARTNET_VIDEOSETUP:
  case ARTNET_VIDEOPALETTE:
  case ARTNET_VIDEODATA:
  case ARTNET_MACMASTER:
  case ARTNET_MACSLAVE:
  case ARTNET_IPPROG:
  case ARTNET_IPREPLY:
    break; // known kinds we take no part in
  default:
    n->report_code = ARTNET_RC_PARSE_FAIL;
    break;
  }
  return 0;
}

int handle_poll(artnet_node_s *n, artnet_packet_s *p) {
  if (call_hook(n, ARTNET_ON_POLL, p)) return 0;
  if (n->node_type == ARTNET_TYPE_RAW) return 0;

  // The last poller decides where this and every later reply goes.
  n->reply_addr = (p->data[POLL_TALK_TO_ME] & TTM_REPLY_MASK) ? p->from : n->bcast_addr;
  return artnet_tx_poll_reply(n, 1);
}

int handle_sync(artnet_node_s *n, artnet_packet_s *p) {
  if (p->length < ARTNET_SYNC_LENGTH || read_u16_be(p->data + HEADER_VERSION) < ARTNET_VERSION) return 0;
  if (n->sync_handler.fn) n->sync_handler.fn(n, p->from, n->sync_handler.data);
  return 0;
}

} // extern "C"
