// Engine nodes for tests: created on the namespace's addresses, with every
// packet they send recorded, errors captured, stopped and freed afterwards.
// Free of OS headers (and of the wire layout, whose names winnt.h shares):
// the Windows engine tests use it too.
#pragma once

#include "artnet/private.h"
#include "support/engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace beamtest {

struct SentPacket {
  uint32_t to;
  uint16_t type;
  std::vector<uint8_t> bytes;
};

class EngineTest : public testing::Test {
protected:
  ~EngineTest() override {
    for (artnet_node n : mNodes) {
      artnet_stop(n);
      artnet_destroy(n);
    }
  }

  artnet_node NewNode(const std::string &ip) {
    artnet_node n = artnet_new(ip.empty() ? nullptr : ip.c_str(), 0);
    if (n) {
      mNodes.push_back(n);
      artnet_set_handler(n, ARTNET_ON_SEND, &OnSend, this);
    }
    return n;
  }

  artnet_node StartedNode(const std::string &ip, artnet_node_type type = ARTNET_TYPE_SERVER) {
    artnet_node n = NewNode(ip);
    EXPECT_NE(n, nullptr);
    artnet_set_node_type(n, type);
    EXPECT_EQ(artnet_start(n), ARTNET_OK);
    sent.clear();
    return n;
  }

  // A node asking for "asked" (empty: no preference) must take this address
  // and broadcast address (network order); the node, null when none was made.
  artnet_node ExpectInterface(const std::string &asked, uint32_t ip, uint32_t bcast) {
    artnet_node n = NewNode(asked);
    EXPECT_NE(n, nullptr) << asked;
    if (!n) return nullptr;
    EXPECT_EQ(n->ip_addr, ip) << asked;
    EXPECT_EQ(n->bcast_addr, bcast) << asked;
    artnet_node_config_s config{};
    EXPECT_EQ(artnet_get_config(n, &config), ARTNET_OK);
    EXPECT_EQ(std::memcmp(config.ip, &ip, 4), 0) << asked << ": the config gives the interface address";
    return n;
  }

  // Addresses no node may take on the test network, each refused with one
  // error: the peer's address is not ours, the broadcast address converts
  // but matches nothing.
  void ExpectUnusableAddressesRefused(const std::string &peerAddr) {
    const struct {
      std::string ip;
      std::string message;
    } cases[] = {
        {peerAddr, "Cannot find ip " + peerAddr},
        {"255.255.255.255", "Cannot find ip 255.255.255.255"},
        {"10.0.0.300", "IP conversion from 10.0.0.300 failed"},
        {"not an address", "IP conversion from not an address failed"},
    };
    for (const auto &c : cases) {
      errors.Clear();
      EXPECT_EQ(NewNode(c.ip), nullptr) << c.ip;
      ASSERT_EQ(errors.messages.size(), 1u) << c.ip;
      EXPECT_EQ(errors.messages[0], "artnet error: " + c.message);
    }
  }

  std::vector<SentPacket> SentOfType(uint16_t type) const {
    std::vector<SentPacket> out;
    for (const auto &p : sent)
      if (p.type == type) out.push_back(p);
    return out;
  }

  ErrorCapture errors;
  std::vector<SentPacket> sent;

private:
  static int OnSend(artnet_node, artnet_packet_s *p, void *user) {
    auto *self = static_cast<EngineTest *>(user);
    self->sent.push_back({p->to, p->type, std::vector<uint8_t>(p->data, p->data + p->length)});
    return 0;
  }
  std::vector<artnet_node> mNodes;
};

} // namespace beamtest
