// Remote programming (ArtAddress, ArtInput) and RDM (ArtTodRequest,
// ArtTodControl, ArtRdm) received from the network.
#include "artnet/packets.h"
#include "artnet/port_address.h"
#include "artnet/private.h"

#include <cstring>

namespace {

// A programmed change is announced as a solicited reply.
int rebuild_and_reply(artnet_node_s *n) {
  // The reply is rebuilt before it is sent, so it carries the state that was just programmed; if
  // the build fails, nothing is sent and the build's error is returned.
  int ret = artnet_tx_build_art_poll_reply(n);
  if (ret != ARTNET_OK) return ret;
  return artnet_tx_poll_reply(n, 1);
}

// Applies one SwIn/SwOut byte; true when the port's address was programmed.
bool program_port(artnet_port_base_s *port, uint8_t value, uint8_t subnet) {
  // Any value that is neither NO_CHANGE nor DEFAULTS and lacks the change bit also falls through
  // to false below, leaving the port untouched.
  if (value == PROGRAM_NO_CHANGE) return false;
  if (value == PROGRAM_DEFAULTS) {
    // Defaults put the port's own default address under the current subnet and set net_ctl to 0; a
    // programmed value sets it to 1.
    port->addr = artnet_sub_uni(subnet, port->default_addr);
    port->net_ctl = 0;
    return true;
  }
  if (value & PROGRAM_CHANGE_MASK) {
    port->addr = artnet_sub_uni(subnet, value);
    port->net_ctl = 1;
    return true;
  }
  return false;
}

} // namespace

extern "C" {

int handle_address(artnet_node_s *n, artnet_packet_s *p) {
  // A hook that returns nonzero takes the packet in place of this handler; server and raw nodes
  // ignore programming.
  if (call_hook(n, ARTNET_ON_ADDRESS, p)) return 0;
  if (n->node_type == ARTNET_TYPE_SERVER || n->node_type == ARTNET_TYPE_RAW) return 0;

  const uint8_t *d = p->data;

  // Names are kept exactly as received: no terminator is added, so every
  // reader of these fields must stay within their size.
  if (d[ADDRESS_SHORT_NAME] != 0x00 && d[ADDRESS_SHORT_NAME] != PROGRAM_NO_CHANGE) {
    std::memcpy(n->short_name, d + ADDRESS_SHORT_NAME, ARTNET_SHORT_NAME_LENGTH);
    n->report_code = ARTNET_RC_SH_NAME_OK;
  }
  if (d[ADDRESS_LONG_NAME] != 0x00 && d[ADDRESS_LONG_NAME] != PROGRAM_NO_CHANGE) {
    std::memcpy(n->long_name, d + ADDRESS_LONG_NAME, ARTNET_LONG_NAME_LENGTH);
    n->report_code = ARTNET_RC_LO_NAME_OK;
  }

  // The input addresses are saved first, so the sequence reset below can see which of them
  // changed.
  uint8_t old_in[ARTNET_MAX_PORTS];
  for (int i = 0; i < ARTNET_MAX_PORTS; i++) old_in[i] = n->in[i].port.addr;

  const uint8_t old_net = n->net;
  const uint8_t net = d[ADDRESS_NET_SWITCH];
  if (net == PROGRAM_DEFAULTS) {
    n->net = n->default_net;
    n->net_net_ctl = 0;
  } else if (net & PROGRAM_CHANGE_MASK) {
    n->net = uint8_t(net & NET_MASK);
    n->net_net_ctl = 1;
  } // 0x7F and every other value leave the Net as it is

  const uint8_t old_subnet = n->subnet;
  const uint8_t sub = d[ADDRESS_SUBSWITCH];
  if (sub == PROGRAM_DEFAULTS) {
    n->subnet = n->default_subnet;
    n->subnet_net_ctl = 0;
  } else if (sub & PROGRAM_CHANGE_MASK) {
    // Only the low nibble of a programmed SubSwitch becomes the subnet.
    n->subnet = uint8_t(sub & LOW_NIBBLE); // bits 4 to 6 are not part of a subnet
    n->subnet_net_ctl = 1;
  }
  // This runs before SwIn and SwOut, so ports that are not programmed still follow the new subnet;
  // the ports programmed below then use the new one too.
  if (n->subnet != old_subnet) {
    for (int i = 0; i < ARTNET_MAX_PORTS; i++) {
      n->in[i].port.addr = artnet_sub_uni(n->subnet, n->in[i].port.addr);
      n->out[i].port.addr = artnet_sub_uni(n->subnet, n->out[i].port.addr);
    }
  }

  // Programming an input leaves its enabled flag as it is, while programming an output also
  // enables it.
  for (int i = 0; i < ARTNET_MAX_PORTS; i++) program_port(&n->in[i].port, d[ADDRESS_SW_IN + i], n->subnet);
  for (int i = 0; i < ARTNET_MAX_PORTS; i++) {
    if (program_port(&n->out[i].port, d[ADDRESS_SW_OUT + i], n->subnet)) n->out[i].port.enabled = 1;
  }

  // An input's sequence restarts at 0 when its address changed or the Net changed, even if its own
  // address did not.
  for (int i = 0; i < ARTNET_MAX_PORTS; i++) {
    if (n->in[i].port.addr != old_in[i] || n->net != old_net) n->in[i].seq = 0;
  }

  const uint8_t command = d[ADDRESS_COMMAND];
  if (command == ADDRESS_AC_RESET_RX_FLAGS) {
    // Only output port 0 has its flags cleared.
    n->out[0].port.status &= uint8_t(~(PORT_STATUS_DMX_SIP | PORT_STATUS_DMX_TEST | PORT_STATUS_DMX_TEXT));
  } else if (command >= ADDRESS_AC_MERGE_LTP_0 && command < ADDRESS_AC_MERGE_LTP_0 + ARTNET_MAX_PORTS) {
    artnet_out_port_s *port = &n->out[command - ADDRESS_AC_MERGE_LTP_0];
    port->merge_mode = ARTNET_MERGE_LTP;
    port->port.status |= PORT_STATUS_LPT_MODE;
  } else if (command >= ADDRESS_AC_MERGE_HTP_0 && command < ADDRESS_AC_MERGE_HTP_0 + ARTNET_MAX_PORTS) {
    artnet_out_port_s *port = &n->out[command - ADDRESS_AC_MERGE_HTP_0];
    port->merge_mode = ARTNET_MERGE_HTP;
    port->port.status &= uint8_t(~PORT_STATUS_LPT_MODE);
  }

  // Routes are rebuilt and the program handler is called after every field is applied, so both see
  // the final state.
  note_dmx_routes(n);
  if (n->program_handler.fn) n->program_handler.fn(n, n->program_handler.data);
  return rebuild_and_reply(n);
}

int _artnet_handle_input(artnet_node_s *n, artnet_packet_s *p) {
  if (call_hook(n, ARTNET_ON_INPUT, p)) return 0;
  if (n->node_type != ARTNET_TYPE_NODE && n->node_type != ARTNET_TYPE_MEDIA_SERVER) return 0;

  // Only the low byte of the port count is read, and it is capped at ARTNET_MAX_PORTS.
  int ports = p->data[INPUT_NUM_PORTS + 1]; // NumPortsLo
  if (ports > ARTNET_MAX_PORTS) ports = ARTNET_MAX_PORTS;
  for (int i = 0; i < ports; i++) {
    if (p->data[INPUT_SETTINGS + i] & PORT_DISABLE_MASK)
      n->in[i].port.status |= PORT_STATUS_DISABLED_MASK;
    else
      n->in[i].port.status &= uint8_t(~PORT_STATUS_DISABLED_MASK);
  }
  return rebuild_and_reply(n);
}

int handle_tod_request(artnet_node_s *n, artnet_packet_s *p) {
  if (call_hook(n, ARTNET_ON_TOD_REQUEST, p)) return 0;
  if (n->node_type != ARTNET_TYPE_NODE) return 0;
  // Any command but 0 is ignored.
  if (p->data[TODREQUEST_COMMAND] != 0x00) return 0; // only TodFull

  int count = p->data[TODREQUEST_ADCOUNT];
  if (count > ARTNET_TOD_REQUEST_MAX) count = ARTNET_TOD_REQUEST_MAX;
  for (int k = 0; k < count; k++) {
    const uint8_t address = p->data[TODREQUEST_ADDRESS + k];
    for (int i = 0; i < ARTNET_MAX_PORTS; i++) {
      // One address can match several enabled outputs, and each match sends its own ToD.
      if (!n->out[i].port.enabled || n->out[i].port.addr != address) continue;
      // One failed send ends the request, so later ports and addresses get no reply.
      if (artnet_tx_tod_data(n, i) != ARTNET_OK) return 1; // stop at the first failed send
    }
  }
  return 0;
}

int handle_tod_control(artnet_node_s *n, artnet_packet_s *p) {
  if (call_hook(n, ARTNET_ON_TOD_CONTROL, p)) return 0;

  const uint8_t command = p->data[TODCONTROL_COMMAND];
  const uint8_t address = p->data[TODCONTROL_ADDRESS];
  bool failed = false;
  for (int i = 0; i < ARTNET_MAX_PORTS; i++) {
    if (!n->out[i].port.enabled || n->out[i].port.addr != address) continue;
    // Flush empties the ToD and calls the initiate handler before the ToD is sent; other commands
    // only resend it.
    if (command == ARTNET_TOD_FLUSH) {
      flush_tod(&n->out[i].port.tod);
      if (n->rdm_initiate_handler.fn) n->rdm_initiate_handler.fn(n, i, n->rdm_initiate_handler.data);
    }
    // After a failure, later matching ports are still flushed but are not sent.
    if (!failed && artnet_tx_tod_data(n, i) != ARTNET_OK) failed = true;
  }
  return failed ? 1 : 0;
}

int handle_rdm(artnet_node_s *n, artnet_packet_s *p) {
  if (call_hook(n, ARTNET_ON_RDM, p)) return 0;
  if (!n->rdm_handler.fn) return 0;
  // The handler always gets ARTNET_RDM_DATA_MAX as the length, whatever the datagram's real
  // length.
  return n->rdm_handler.fn(n, p->data[RDM_ADDRESS], p->data + RDM_DATA, ARTNET_RDM_DATA_MAX, n->rdm_handler.data);
}

} // extern "C"
