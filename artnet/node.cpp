// Node lifecycle, configuration, handler registration and accessors.
#include "artnet/checks.h"
#include "artnet/port_address.h"
#include "artnet/ring.h"

#include <cstdlib>
#include <cstring>

namespace {

bool valid_dir(artnet_port_dir_t dir) { return dir == ARTNET_DIR_INPUT || dir == ARTNET_DIR_OUTPUT; }

// Any direction other than input selects the output array. Callers check the direction with
// valid_dir and the index with CHECK_PORT before calling this.
artnet_port_base_s *port_of(artnet_node_s *n, int index, artnet_port_dir_t dir) {
  return dir == ARTNET_DIR_INPUT ? &n->in[index].port : &n->out[index].port;
}

// Rebuilds the template and, on a running node, announces the change.
int announce(artnet_node_s *n) {
  // A node that is not running gets neither a rebuild nor a send. artnet_start rebuilds the
  // template itself, so changes made in standby still show once it runs.
  if (n->mode != ARTNET_MODE_ON) return ARTNET_OK;
  int ret = artnet_tx_build_art_poll_reply(n);
  if (ret) return ret;
  return artnet_tx_poll_reply(n, 0);
}

// Zeroes the whole field, then copies at most size - 1 bytes, so the last byte always stays 0.
// With size 18, a 30-character name keeps its first 17 characters. Null text leaves the field all
// zero.
void copy_name(char *field, const char *text, size_t size) {
  std::memset(field, 0, size);
  if (text) std::strncpy(field, text, size - 1);
}

// Handlers run inside artnet_read while it walks the ring; a node of that
// ring stopped, freed or re-linked under it would be used after the change.
bool refused_inside_read(const artnet_node_s *n, const char *operation) {
  // Any positive reading count refuses the call and reports it. The caller then returns
  // ARTNET_ERR_STATE without changing anything.
  if (n->reading <= 0) return false;
  artnet_error("%s called from a handler inside artnet_read", operation);
  return true;
}

bool running(const artnet_node_s *p) { return p->mode == ARTNET_MODE_ON; }

// The running node of n's ring that owns the sockets, or null.
artnet_node_s *running_master(artnet_node_s *n) {
  // Only a node that is both master and running counts. A master in standby owns no sockets yet.
  return ring_find(n, [](const artnet_node_s *p) { return p->master && running(p); });
}

} // namespace

extern "C" {

artnet_node artnet_new(const char *ip, int verbose) {
  // calloc leaves every field not set below at zero, such as subnet, net, read_budget, reading,
  // the handlers and firmware.data.
  auto *n = static_cast<artnet_node_s *>(std::calloc(1, sizeof(artnet_node_s)));
  if (!n) {
    artnet_error("malloc failure");
    return nullptr;
  }
  n->verbose = verbose;
  n->oem_hi = OEM_HI;
  n->oem_lo = OEM_LO;
  n->esta_hi = ESTA_HI;
  n->esta_lo = ESTA_LO;
  n->bcast_limit = 0;
  n->master = 1;
  n->bind_index = 1;
  // -1 marks "no socket", because calloc's 0 would be a valid descriptor.
  n->sd = n->own_sd = n->last_sd = -1;
  if (artnet_net_init(n, ip) != ARTNET_OK) {
    std::free(n);
    return nullptr;
  }
  // Must follow artnet_net_init, which is what fills bcast_addr for the list's unicast filter.
  n->node_list = new_node_list(n->bcast_addr);
  if (!n->node_list) {
    std::free(n);
    return nullptr;
  }
  n->reply_count = 0;
  n->report_code = ARTNET_RC_POWER_OK;
  n->reply_addr = 0;
  n->mode = ARTNET_MODE_STANDBY;
  n->node_type = ARTNET_TYPE_SERVER;
  // Every port starts disabled, with an empty table of RDM devices.
  for (int i = 0; i < ARTNET_MAX_PORTS; ++i) {
    n->out[i].merge_mode = ARTNET_MERGE_HTP;
    n->in[i].port.enabled = 0;
    n->out[i].port.enabled = 0;
    reset_tod(&n->in[i].port.tod);
    reset_tod(&n->out[i].port.tod);
  }
  note_dmx_routes(n);
  return n;
}

int artnet_start(artnet_node n) {
  CHECK_NODE(n);
  // Starting is allowed only from standby, so a second start returns ARTNET_ERR_STATE.
  if (n->mode != ARTNET_MODE_STANDBY) return ARTNET_ERR_STATE;
  int ret = artnet_net_start(n);
  if (ret) return ret;
  n->mode = ARTNET_MODE_ON;
  // A reply address of 0 means none was chosen, and it falls back to the interface broadcast.
  if (n->reply_addr == 0) n->reply_addr = n->bcast_addr;
  ret = artnet_tx_build_art_poll_reply(n);
  if (ret) return ret;
  // A bound socket is a started node: it receives even while the network
  // refuses its first announcements, which were reported and show in the
  // report code until a send goes through.
  if (n->node_type == ARTNET_TYPE_SERVER) {
    // A server polls and asks for device tables only if the poll went out. Any other node type
    // announces itself. Neither send result changes the return value.
    if (artnet_tx_poll(n, nullptr, ARTNET_TTM_REPLY_ON_CHANGE) == ARTNET_OK) artnet_tx_tod_request(n);
  } else {
    artnet_tx_poll_reply(n, 0);
  }
  return ARTNET_OK;
}

int artnet_stop(artnet_node n) {
  CHECK_NODE(n);
  // Only a running node can stop. A second stop returns ARTNET_ERR_ACTION.
  if (n->mode != ARTNET_MODE_ON) return ARTNET_ERR_ACTION;
  if (refused_inside_read(n, __func__)) return ARTNET_ERR_STATE;
  // ring_leave's result decides whether the sockets close. Sockets that other members of the ring
  // still use stay open.
  if (ring_leave(n)) net_close_sockets(n);
  n->sd = n->own_sd = -1;
  // With received null, own_note_sent, own_take_back and own_review_dmx all return at once.
  n->received = nullptr;
  n->mode = ARTNET_MODE_STANDBY;
  return ARTNET_OK;
}

int artnet_destroy(artnet_node n) {
  CHECK_NODE(n);
  if (refused_inside_read(n, __func__)) return ARTNET_ERR_STATE;
  // A running node is stopped first, which closes a socket only it uses.
  if (n->mode == ARTNET_MODE_ON)
    artnet_stop(n);
  else
    ring_leave(n); // the others must not keep a pointer to freed memory
  // The list is freed only when its last user releases it. Nodes that share it keep their entries.
  release_node_list(n->node_list);
  for (int i = 0; i < ARTNET_MAX_PORTS; ++i) {
    flush_tod(&n->in[i].port.tod);
    flush_tod(&n->out[i].port.tod);
  }
  // Freeing a null firmware buffer does nothing, so a node that never received firmware takes this
  // path too.
  std::free(n->firmware.data);
  std::free(n);
  return ARTNET_OK;
}

int artnet_join(artnet_node n, artnet_node other) {
  CHECK_NODE(n);
  CHECK_NODE(other);
  // Both nodes are checked, because the join re-links the rings of both.
  if (refused_inside_read(n, __func__) || refused_inside_read(other, __func__)) return ARTNET_ERR_STATE;
  artnet_node_s *owner = running_master(n);
  // Refused when other's ring has a running node, or when n's ring has a running node that is not
  // a master. For example, if n is a running master and other is in standby, the join is allowed
  // and n is passed as owner.
  if (ring_find(other, running) || (owner == nullptr && ring_find(n, running))) {
    artnet_error("%s called after artnet_start", __func__);
    return ARTNET_ERR_ACTION;
  }
  ring_join(n, other, owner);
  // The joined nodes may bring DMX handlers or enabled outputs, so whether the ring reads DMX is
  // worked out again.
  own_review_dmx(n);
  return ARTNET_OK;
}

int artnet_setoem(artnet_node n, uint8_t hi, uint8_t lo) {
  CHECK_NODE(n);
  // OEM and ESTA codes can change only while the node is in standby.
  if (n->mode != ARTNET_MODE_STANDBY) return ARTNET_ERR_STATE;
  n->oem_hi = hi;
  n->oem_lo = lo;
  return ARTNET_OK;
}

int artnet_setesta(artnet_node n, uint8_t hi, uint8_t lo) {
  CHECK_NODE(n);
  if (n->mode != ARTNET_MODE_STANDBY) return ARTNET_ERR_STATE;
  n->esta_hi = hi;
  n->esta_lo = lo;
  return ARTNET_OK;
}

int artnet_set_bcast_limit(artnet_node n, int limit) {
  CHECK_NODE(n);
  if (limit > MAX_NODE_BCAST_LIMIT) {
    artnet_error("attempt to set bcast limit > %d", MAX_NODE_BCAST_LIMIT);
    return ARTNET_ERR_ARG;
  }
  n->bcast_limit = limit;
  return ARTNET_OK;
}

int artnet_set_node_type(artnet_node n, artnet_node_type type) {
  CHECK_NODE(n);
  // The type is read at artnet_start to choose between polling and announcing, so a change shows
  // at the next start.
  n->node_type = type;
  return ARTNET_OK;
}

int artnet_set_short_name(artnet_node n, const char *name) {
  CHECK_NODE(n);
  copy_name(n->short_name, name, sizeof n->short_name);
  // The template is rebuilt but not sent here, unlike subnet and net changes, which go through
  // announce.
  return artnet_tx_build_art_poll_reply(n);
}

int artnet_set_long_name(artnet_node n, const char *name) {
  CHECK_NODE(n);
  copy_name(n->long_name, name, sizeof n->long_name);
  return artnet_tx_build_art_poll_reply(n);
}

int artnet_set_subnet_addr(artnet_node n, uint8_t subnet) {
  CHECK_NODE(n);
  // The default is always kept. Under network control (subnet_net_ctl) the live subnet stays as it
  // is, and the report code records the refusal.
  n->default_subnet = subnet;
  if (n->subnet_net_ctl) {
    n->report_code = ARTNET_RC_USER_FAIL;
    return ARTNET_OK;
  }
  if (subnet == n->subnet) return ARTNET_OK;
  n->subnet = subnet;
  for (int i = 0; i < ARTNET_MAX_PORTS; ++i) {
    // Each port's address, enabled or not, is rebuilt from the new subnet. Input sequence numbers
    // restart because the stream's address changed.
    n->in[i].port.addr = artnet_sub_uni(subnet, n->in[i].port.addr);
    n->in[i].seq = 0;
    n->out[i].port.addr = artnet_sub_uni(subnet, n->out[i].port.addr);
  }
  note_dmx_routes(n);
  return announce(n);
}

int artnet_set_net_addr(artnet_node n, uint8_t net) {
  CHECK_NODE(n);
  if (net > NET_MASK) {
    artnet_error("%s : Attempt to set invalid net %#hhx", __func__, net);
    return ARTNET_ERR_ARG;
  }
  n->default_net = net;
  if (n->net_net_ctl) {
    n->report_code = ARTNET_RC_USER_FAIL;
    return ARTNET_OK;
  }
  if (net == n->net) return ARTNET_OK;
  n->net = net;
  note_dmx_routes(n);
  // Input sequence numbers restart, just as for a subnet change.
  for (int i = 0; i < ARTNET_MAX_PORTS; ++i) n->in[i].seq = 0;
  return announce(n);
}

int artnet_set_bind_index(artnet_node n, uint8_t index) {
  CHECK_NODE(n);
  // 0 is refused. reply_page reads a BindIndex of 0 as page 1.
  if (index == 0) {
    artnet_error("%s : Attempt to set BindIndex 0", __func__);
    return ARTNET_ERR_ARG;
  }
  if (index == n->bind_index) return ARTNET_OK;
  n->bind_index = index;
  return announce(n);
}

int artnet_set_port_type(artnet_node n, int port, artnet_port_settings_t settings, artnet_port_data_code data) {
  CHECK_NODE(n);
  CHECK_PORT(port);
  // One byte holds both values ORed together. It can be changed in any mode.
  n->port_types[port] = uint8_t(int(settings) | int(data));
  return ARTNET_OK;
}

int artnet_set_port_addr(artnet_node n, int port, artnet_port_dir_t dir, uint8_t universe) {
  CHECK_NODE(n);
  CHECK_PORT(port);
  // Only the low nibble, 0 to 15, is set here. The subnet supplies the rest.
  if (universe > 15) {
    artnet_error("%s : Attempt to set port %i to invalid address %#hhx\n", __func__, port, universe);
    return ARTNET_ERR_ARG;
  }
  if (!valid_dir(dir)) {
    artnet_error("%s : Invalid port direction\n", __func__);
    return ARTNET_ERR_ARG;
  }
  artnet_port_base_s *p = port_of(n, port, dir);
  bool was_enabled = p->enabled;
  p->enabled = 1;
  p->default_addr = universe;
  // Enabling changes the routes even when network control keeps the address below.
  note_dmx_routes(n);
  // Only a newly enabled output matters here, because reads_dmx counts enabled output ports.
  if (!was_enabled && dir == ARTNET_DIR_OUTPUT) own_review_dmx(n);
  // Under network control the port stays enabled with its new default, but its live address keeps
  // what the network set.
  if (p->net_ctl) {
    n->report_code = ARTNET_RC_USER_FAIL;
    return ARTNET_OK;
  }
  // Example: a port already enabled on universe 3 and set to 3 again changes nothing. Setting it
  // to 5 rebuilds the address, resets the input sequence and announces the change.
  if (!was_enabled || universe != (p->addr & LOW_NIBBLE)) {
    p->addr = artnet_sub_uni(n->subnet, universe);
    note_dmx_routes(n);
    if (dir == ARTNET_DIR_INPUT) n->in[port].seq = 0;
    return announce(n);
  }
  return ARTNET_OK;
}

int artnet_disable_port(artnet_node n, int port, artnet_port_dir_t dir) {
  CHECK_NODE(n);
  CHECK_PORT(port);
  if (!valid_dir(dir)) {
    artnet_error("%s : Invalid port direction\n", __func__);
    return ARTNET_ERR_ARG;
  }
  artnet_port_base_s *p = port_of(n, port, dir);
  bool was_enabled = p->enabled;
  p->enabled = 0;
  // The live universe becomes the default, so it is what remains recorded after disabling.
  p->default_addr = uint8_t(p->addr & LOW_NIBBLE);
  note_dmx_routes(n);
  if (was_enabled && dir == ARTNET_DIR_OUTPUT) own_review_dmx(n);
  if (p->net_ctl) {
    n->report_code = ARTNET_RC_USER_FAIL;
    return ARTNET_OK;
  }
  if (was_enabled) {
    p->addr = artnet_sub_uni(n->subnet, p->addr);
    note_dmx_routes(n);
    if (dir == ARTNET_DIR_INPUT) n->in[port].seq = 0;
    return announce(n);
  }
  return ARTNET_OK;
}

int artnet_set_handler(artnet_node n, artnet_handler_name_t name, artnet_generic_handler fn, void *user) {
  CHECK_NODE(n);
  // Indexes outside the handlers table are refused before anything is written.
  if (int(name) < 0 || int(name) >= ARTNET_HANDLER_COUNT) {
    artnet_error("%s : Invalid handler defined", __func__);
    return ARTNET_ERR_ARG;
  }
  n->handlers[name].fn = fn;
  // Clearing a handler also drops its user pointer.
  n->handlers[name].data = fn ? user : nullptr;
  note_dmx_routes(n);
  own_review_dmx(n);
  return ARTNET_OK;
}

// Each generated setter stores fn and user as given. It then re-runs own_review_dmx, because the
// DMX and sync handlers count toward whether the ring reads DMX.
#define SET_HANDLER(field, fname, type)                                                                                \
  int fname(artnet_node n, type fn, void *user) {                                                                      \
    CHECK_NODE(n);                                                                                                     \
    n->field.fn = fn;                                                                                                  \
    n->field.data = user;                                                                                              \
    own_review_dmx(n);                                                                                                 \
    return ARTNET_OK;                                                                                                  \
  }

SET_HANDLER(dmx_handler, artnet_set_dmx_handler, artnet_dmx_handler)
SET_HANDLER(sync_handler, artnet_set_sync_handler, artnet_sync_handler)
SET_HANDLER(firmware_handler, artnet_set_firmware_handler, artnet_firmware_handler)
SET_HANDLER(program_handler, artnet_set_program_handler, artnet_program_handler)
SET_HANDLER(rdm_handler, artnet_set_rdm_handler, artnet_rdm_handler)
SET_HANDLER(rdm_initiate_handler, artnet_set_rdm_initiate_handler, artnet_rdm_initiate_handler)

uint8_t *artnet_read_dmx(artnet_node n, int port, int *length) {
  // A null node returns null without a report, unlike the CHECK_NODE functions.
  if (!n) return nullptr;
  if (port < 0 || port >= ARTNET_MAX_PORTS) {
    artnet_error("%s : port index out of bounds (%i < 0 || %i > ARTNET_MAX_PORTS)", __func__, port, port);
    return nullptr;
  }
  // length is optional. Null skips it.
  if (length) *length = n->out[port].length;
  // The pointer starts at data[1] and points into the node itself, so it is valid only until
  // artnet_destroy.
  return &n->out[port].data[1];
}

int artnet_get_universe_addr(artnet_node n, int port, artnet_port_dir_t dir) {
  CHECK_NODE(n);
  CHECK_PORT(port);
  if (!valid_dir(dir)) {
    artnet_error("%s : Invalid port direction\n", __func__);
    return ARTNET_ERR_ARG;
  }
  // Returns the full stored address. artnet_get_config reports only its low nibble.
  return port_of(n, port, dir)->addr;
}

int artnet_get_config(artnet_node n, artnet_node_config_s *config) {
  CHECK_NODE(n);
  if (!config) return ARTNET_ERR_ARG;
  std::memcpy(config->short_name, n->short_name, sizeof config->short_name);
  std::memcpy(config->long_name, n->long_name, sizeof config->long_name);
  config->subnet = n->subnet;
  config->net = n->net;
  // The address is copied byte for byte in the order it is stored.
  std::memcpy(config->ip, &n->ip_addr, sizeof config->ip);
  for (int i = 0; i < ARTNET_MAX_PORTS; ++i) {
    config->in_ports[i] = n->in[i].port.addr & LOW_NIBBLE;
    config->out_ports[i] = n->out[i].port.addr & LOW_NIBBLE;
  }
  return ARTNET_OK;
}

int artnet_get_sd(artnet_node n) {
  CHECK_NODE(n);
  if (n->mode != ARTNET_MODE_ON) return ARTNET_ERR_ACTION;
  return n->sd;
}

int artnet_get_sds(artnet_node n, int32_t sds[ARTNET_MAX_SOCKETS]) {
  CHECK_NODE(n);
  if (!sds) return ARTNET_ERR_ARG;
  if (n->mode != ARTNET_MODE_ON) return ARTNET_ERR_ACTION;
  // net_sockets fills sds and returns how many it wrote.
  return net_sockets(n, sds);
}

int artnet_set_fdset(artnet_node n, void *fdset) {
  CHECK_NODE(n);
  if (!fdset) return ARTNET_ERR_ARG;
  if (n->mode != ARTNET_MODE_ON) return ARTNET_ERR_ACTION;
  return artnet_net_set_fdset(n, fdset);
}

int artnet_dump_config(artnet_node n) {
  CHECK_NODE(n);
  return ARTNET_OK;
}

char *get_port_status_string(uint8_t status) {
  // A single static buffer: each call overwrites the text of the previous one. All eight words
  // together fit well within 512 bytes.
  static char text[512];
  static const struct {
    uint8_t bit;
    const char *word;
  } kWords[] = {
      {PORT_STATUS_LPT_MODE, "PORT_STATUS_LPT_MODE "}, {PORT_STATUS_SHORT, "PORT_STATUS_SHORT "},
      {PORT_STATUS_ERROR, "PORT_STATUS_ERROR "},       {PORT_STATUS_DISABLED_MASK, "PORT_STATUS_DISABLED_MASK "},
      {PORT_STATUS_DMX_TEXT, "PORT_STATUS_DMX_TEXT "}, {PORT_STATUS_DMX_SIP, "PORT_STATUS_DMX_SIP "},
      {PORT_STATUS_DMX_TEST, "PORT_STATUS_DMX_TEST "}, {PORT_STATUS_ACT_MASK, "PORT_STATUS_ACT_MASK "},
  };
  text[0] = '\0';
  for (const auto &w : kWords)
    if (status & w.bit) std::strcat(text, w.word);
  return text;
}

// A null node gives a null list.
artnet_node_list artnet_get_nl(artnet_node n) { return n ? n->node_list : nullptr; }

int artnet_set_read_budget(artnet_node n, int datagrams) {
  CHECK_NODE(n);
  if (datagrams < 0) return ARTNET_ERR_ARG;
  n->read_budget = datagrams;
  return ARTNET_OK;
}

} // extern "C"
