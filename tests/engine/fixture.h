// Engine nodes for tests: created on the namespace's addresses, with every
// packet they send recorded, errors captured, stopped and freed afterwards.
#pragma once

#include "artnet/packets.h"
#include "support/engine.h"
#include "support/netns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace beamtest {

// One packet seen by OnSend: destination, packet type and a copy of its bytes.
struct SentPacket {
  uint32_t to;
  uint16_t type;
  std::vector<uint8_t> bytes;
};

class EngineTest : public testing::Test {
protected:
  // Every node made by NewNode is stopped and destroyed, including ones a test never started.
  ~EngineTest() override {
    for (artnet_node n : mNodes) {
      artnet_stop(n);
      artnet_destroy(n);
    }
  }

  artnet_node NewNode(const std::string &ip) {
    // An empty ip passes null, leaving the choice of interface to the engine.
    artnet_node n = artnet_new(ip.empty() ? nullptr : ip.c_str(), 0);
    if (n) {
      mNodes.push_back(n);
      // The fixture itself is the handler's user data, so OnSend can record into sent.
      artnet_set_handler(n, ARTNET_ON_SEND, &OnSend, this);
    }
    return n;
  }

  artnet_node StartedNode(const std::string &ip, artnet_node_type type = ARTNET_TYPE_SERVER) {
    artnet_node n = NewNode(ip);
    EXPECT_NE(n, nullptr);
    artnet_set_node_type(n, type);
    EXPECT_EQ(artnet_start(n), ARTNET_OK);
    // The start-up broadcasts are cleared, so a test sees only what its own calls send.
    sent.clear();
    return n;
  }

  std::vector<SentPacket> SentOfType(uint16_t type) const {
    std::vector<SentPacket> out;
    for (const auto &p : sent)
      if (p.type == type) out.push_back(p);
    return out;
  }

  static std::string Report(const std::vector<uint8_t> &reply) {
    // The node report is read from its offset up to the first NUL, so the reply must hold a
    // terminator there.
    return std::string(reinterpret_cast<const char *>(reply.data() + REPLY_NODE_REPORT));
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
