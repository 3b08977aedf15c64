// Receive path: drains the sockets through the ring's receive buffer,
// validates each datagram as Art-Net and dispatches it by opcode. Answers
// ArtPoll here; DMX merging is in merge.cpp, programming, RDM and firmware in
// program.cpp and firmware.cpp.
#include "artnet/checks.h"
#include "artnet/packets.h"
#include "artnet/ring.h"

#include <climits>
#include <cstring>
#include <utility>

namespace {

bool handle_packet(artnet_node_s *n, artnet_packet_s *p, bool list_reply);

// Clears a record past its datagram, as far as earlier datagrams wrote into
// it (*written): a short datagram must read zeros past its end, never bytes
// of an earlier one. A stream of equal datagrams then clears nothing. The
// size is hidden from the compiler, which would otherwise inline a string
// store that is slow on the unaligned tail; the C library's memset is not.
void clear_tail(artnet_packet_s *p, int32_t *written) {
  size_t from = size_t(p->length);
  const size_t to = size_t(*written);
  *written = p->length;
  if (from >= to) return;
#if defined(__GNUC__)
  __asm__("" : "+r"(from));
#endif
  std::memset(p->data + from, 0, to - from);
}

// Counts a read under way on every node of n's ring.
void mark_reading(artnet_node_s *n, int delta) {
  ring_for_each(n, [delta](artnet_node_s *t) { t->reading += delta; });
}

// The steps after the receive, for one record.
void dispatch(artnet_node_s *n, artnet_packet_s *p, int32_t *written) {
  if (p->length <= 0) {
    // Our own datagram, dropped without its length, or an empty one.
    *written = ARTNET_MAX_PACKET;
    return;
  }
  clear_tail(p, written);

  if (p->length <= MIN_PACKET_SIZE || get_type(p) == 0) return;

  // An ArtDmx goes only to the nodes it does something at: with many pages
  // on an interface, each frame is for one of them.
  const bool dmx = p->type == ARTNET_DMX;
  const uint16_t universe = read_u16_le(p->data + DMX_UNIVERSE);
  bool listed = false;
  if (!dmx || takes_dmx(n, universe)) listed = handle_packet(n, p, true);
  // Each other node of the ring sees every datagram too (the ring's own
  // were dropped as they came in), except while it is not started.
  ring_for_each_other(n, [p, dmx, universe, &listed](artnet_node_s *t) {
    if (t->mode != ARTNET_MODE_ON || (dmx && !takes_dmx(t, universe))) return;
    listed = handle_packet(t, p, !listed) || listed;
  });
}

// Hands out the records of the ring's buffer not handed out yet, in order.
void dispatch_buffered(artnet_node_s *n, artnet_receive_buffer_s *b) {
  while (b->next < b->count) {
    check_timeouts(n);
    const int i = b->next++;
    dispatch(n, &b->records[i], &b->written[i]);
  }
}

// Reads sd until a receive finds it empty or *budget datagrams came. Only
// the outermost read of the ring fills its buffer; a nested one (from a
// handler) reads into a record of its own, since the outer one still holds
// one of the buffer's.
int drain_socket(artnet_node_s *n, int32_t sd, artnet_receive_buffer_s *b, int *budget) {
  artnet_packet_s own;
  int32_t own_written = ARTNET_MAX_PACKET;
  const bool buffered = b && n->reading == 1;
  // One datagram per call until two came in a row: a batched call costs
  // more than a single one, and most drains find one datagram or none.
  int singles = 0;
  // A handler's send may give up a socket whose address has gone.
  while ((sd == n->sd || sd == n->own_sd) && *budget > 0) {
    check_timeouts(n);
    const int count = buffered && singles >= 2 ? (b->capacity < *budget ? b->capacity : *budget) : 1;
    int got = 0;
    const int ret = net_receive(n, sd, buffered ? b->records : &own, count, &got);
    if (ret != ARTNET_OK) return ret == RECV_NO_DATA ? ARTNET_OK : ret;
    if (buffered) {
      b->count = got;
      b->next = 0;
      dispatch_buffered(n, b);
    } else if (got) {
      dispatch(n, &own, &own_written);
    }
    *budget -= got;
    if (count == 1) singles += got;
    if (got > 0 && got < count) break; // a short batch: nothing more waited
  }
  return ARTNET_OK;
}

// Reads the count sockets in sds, and first what an outer read left.
int drain(artnet_node_s *n, int32_t *sds, int count, bool bounded) {
  artnet_receive_buffer_s *b = n->received;
  // An upload that stalled ends before anything more is handled; the
  // reading node looks at its own before every receive.
  ring_for_each_other(n, check_timeouts);
  // A read nested in a handler takes what the outer one read first.
  if (b) dispatch_buffered(n, b);
  // The socket that gave the last datagram first: a stream on it then
  // costs no receive on the other before it is drained.
  if (count == 2 && sds[1] == n->last_sd) std::swap(sds[0], sds[1]);
  // A bounded read shares its budget out between the sockets, so that a
  // flood on one (forged replies to the broadcast address) never keeps
  // the other's DMX waiting; what one leaves over goes to the next.
  int left = n->read_budget;
  // Another round while a socket took its whole share and budget is left.
  for (bool more = true; more && (!bounded || left > 0);) {
    more = false;
    for (int i = 0; i < count; ++i) {
      const int share = bounded ? (left + count - i - 1) / (count - i) : INT_MAX;
      int unused = share;
      const int ret = drain_socket(n, sds[i], b, &unused);
      if (ret != ARTNET_OK) return ret;
      left -= share - unused;
      more = more || (bounded && unused == 0 && share > 0);
    }
  }
  return ARTNET_OK;
}

// A read that waits: until no socket is readable within the timeout.
int drain_waiting(artnet_node_s *n, int timeout) {
  if (n->received) dispatch_buffered(n, n->received);
  for (;;) {
    const int ready = net_wait(n, timeout);
    if (ready != ARTNET_OK) return ready == RECV_NO_DATA ? ARTNET_OK : ready;
    int32_t sds[ARTNET_MAX_SOCKETS];
    const int ret = drain(n, sds, net_sockets(n, sds), false);
    if (ret != ARTNET_OK) return ret;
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

  int ret = ARTNET_OK;
  if (timeout > 0) {
    mark_reading(n, 1);
    ret = drain_waiting(n, timeout);
  } else {
    // One look at the sockets; an idle tick ends with it.
    int32_t sds[ARTNET_MAX_SOCKETS];
    const int count = net_ready_sockets(n, sds);
    const artnet_receive_buffer_s *b = n->received;
    if (count == 0 && n->reading == 0 && !(b && b->next < b->count)) {
      check_timeouts(n);
      return ARTNET_OK;
    }
    mark_reading(n, 1);
    ret = drain(n, sds, count, n->read_budget > 0);
  }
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
  handle_packet(n, p, true);
  return 0;
}

} // extern "C"

namespace {

// handle, for one node of a ring: the ring's nodes share their node list, so
// a reply goes into it once (list_reply), not once per page. True when this
// call put the reply into the list.
bool handle_packet(artnet_node_s *n, artnet_packet_s *p, bool list_reply) {
  if (call_hook(n, ARTNET_ON_RECEIVE, p)) return false;

  bool listed = false;
  switch (p->type) {
  case ARTNET_POLL:
    handle_poll(n, p);
    break;
  case ARTNET_REPLY:
    if (pages_own_page(n, p)) break;
    if (list_reply) {
      pages_list_reply(n, p);
      listed = true;
    }
    pages_heard_reply(n, p);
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
  return listed;
}

} // namespace

extern "C" {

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
