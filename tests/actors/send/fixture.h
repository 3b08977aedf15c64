// Beamcast in the stand-in host on a stepped clock, with plain sockets in
// the peer namespace catching what it sends.
#pragma once

#include "artnet/packets.h"
#include "artnet/private.h"
#include "standin/host.h"
#include "support/engine.h"
#include "support/netns.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace beamtest {

enum : uint16_t { kInNodeName = 1, kInUniverse, kInIntfAddr, kInUpdate, kInRawDMX, kInSync };
enum : uint16_t { kOutReady = 1, kOutIntfAddr, kOutSubnet, kOutUniverse };

struct DmxFrame {
  uint16_t universe; // Port-Address: SubUni (byte 14) and Net (byte 15)
  std::vector<uint8_t> data;
};

// Every node_name menu of an instance with a port opens with these two lines.
inline const std::string kMenuHead = "None\rAll nodes on this universe\r";

inline bool IsOpcode(const std::vector<uint8_t> &d, uint16_t opcode) {
  return d.size() >= 10 && std::memcmp(d.data(), "Art-Net\0", 8) == 0 && d[8] == (opcode & 0xFF) &&
         d[9] == (opcode >> 8);
}

// An ArtPollReply whose IP field, sub-switch, output ports (one per SwOut
// byte given), long name and BindIndex are given; the long name fills its
// 64 bytes without a terminator when it is that long.
inline std::vector<uint8_t> PollReply(const std::string &ip, const std::string &longName, uint16_t subSwitch,
                                      std::vector<uint8_t> swOut, uint8_t bindIndex = 1) {
  std::vector<uint8_t> d(ARTNET_REPLY_LENGTH);
  artnet_node_s fake{};
  fake.ip_addr = Ip(ip);
  fake.node_type = ARTNET_TYPE_NODE;
  fake.bind_index = bindIndex;
  pack_reply_template(d.data(), &fake);
  d[REPLY_SUBSWITCH] = uint8_t(subSwitch >> 8);
  d[REPLY_SUBSWITCH + 1] = uint8_t(subSwitch);
  d[REPLY_NUM_PORTS + 1] = uint8_t(std::min<size_t>(swOut.size(), 4));
  for (size_t k = 0; k < 4 && k < swOut.size(); ++k) {
    d[REPLY_PORT_TYPES + k] = ARTNET_PORT_ENABLE_OUTPUT;
    d[REPLY_SW_OUT + k] = swOut[k];
  }
  std::memset(d.data() + REPLY_LONG_NAME, 0, 64);
  std::memcpy(d.data() + REPLY_LONG_NAME, longName.data(), std::min<size_t>(longName.size(), 64));
  return d;
}

class SendActorTest : public testing::Test {
protected:
  void SetUp() override {
    corvala::CLoadError error;
    mPlugin = mHost.Load(BEAMCAST_PLUGIN, &error);
    ASSERT_NE(mPlugin, nullptr) << error.mReason;
  }
  void TearDown() override {
    mHost.mOnOutput = nullptr;
    mHost.Shutdown();
    EXPECT_EQ(mHost.LiveAllocations(), 0u);
    EXPECT_EQ(mHost.LiveStringValues(), 0u);
    EXPECT_EQ(mHost.Notes(), std::vector<std::string>{});
  }

  // An active instance on the namespace's interface; update 0 unless given.
  // Activation delivers raw_dmx, which binds the instance and sends once.
  corvala::CInstance &NewActive(int universe = 0, float update = 0.0f, const std::string &intf = Ns().addr) {
    corvala::CInstance *inst = mHost.CreateInstance(*mPlugin);
    inst->SetInputInt(kInUniverse, universe);
    inst->SetInputText(kInIntfAddr, intf.c_str());
    inst->SetInputFloat(kInUpdate, update);
    mHost.Activate(*inst);
    return *inst;
  }

  // How long a peer socket waits for the next datagram; generous, because
  // delivery to the peer can lag on a loaded machine.
  static constexpr int kSettleMs = 200;

  // ArtDmx datagrams that reached a peer socket, in order.
  static std::vector<DmxFrame> Frames(UdpSocket &socket, int waitMs = kSettleMs) {
    std::vector<DmxFrame> out;
    for (const auto &d : socket.Drain(waitMs)) {
      if (!IsOpcode(d, 0x5000) || d.size() < 18) continue;
      size_t length = size_t(d[16]) << 8 | d[17];
      EXPECT_EQ(d.size(), 18 + length);
      out.push_back({uint16_t(d[14] | d[15] << 8), std::vector<uint8_t>(d.begin() + 18, d.end())});
    }
    return out;
  }
  static size_t Count(UdpSocket &socket, uint16_t opcode, int waitMs = kSettleMs) {
    size_t n = 0;
    for (const auto &d : socket.Drain(waitMs)) n += IsOpcode(d, opcode) ? 1 : 0;
    return n;
  }

  static std::vector<uint8_t> Frame(std::vector<uint8_t> head) {
    head.resize(512, 0);
    return head;
  }

  void At(uint32_t ms) { mClock.Set(ms); }
  size_t Service() { return mHost.Service(); }

  std::string Menu(corvala::CInstance &inst, uint32_t bufferSize, uint32_t *outSelected, uint8_t type = 1,
                   uint16_t index1 = kInNodeName) {
    std::vector<char> buffer(bufferSize + 8, '#');
    corvala::CHost::CCallScope scope(mHost);
    inst.Info().mPropertyGetPopupMenuInfo(&mHost.Parameters(), &inst.Info(), type, index1, buffer.data(), bufferSize,
                                          outSelected);
    for (size_t i = bufferSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "written past the buffer at " << i;
    if (bufferSize == 0) return "#";
    return std::string(buffer.data(), strnlen(buffer.data(), bufferSize));
  }

  corvala::CManualClock mClock{100000};
  corvala::CHost mHost{mClock};
  corvala::CPlugin *mPlugin = nullptr;
  ErrorCapture mErrors;
  UdpSocket mBroadcasts{true, "", 6454};          // wildcard: sees only broadcasts
  UdpSocket mUnicasts{true, Ns().peerAddr, 6454}; // sees only what is sent to the peer
};

} // namespace beamtest
