// A running engine node on 10.99.0.1 fed by plain UDP peers: one in the peer
// namespace (10.99.0.2) and two local ones (10.99.0.3, 127.0.0.2), so that
// three different sources can reach it. Packets are built here byte by byte,
// independently of the engine's own builders.
#pragma once

#include "artnet/private.h"
#include "engine.h"
#include "netns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace rxtest {

using Bytes = std::vector<uint8_t>;

// Wire builders.
Bytes Header(uint16_t opcode, size_t length);
Bytes Poll(uint8_t talkToMe);
Bytes Dmx(uint16_t universe, const Bytes &channels, int lengthField = -1);
Bytes Address(const Bytes &shortName, const Bytes &longName, const uint8_t swIn[4], const uint8_t swOut[4],
              uint8_t subSwitch, uint8_t command, uint8_t netSwitch = 0x00);
Bytes Input(uint8_t numPorts, const uint8_t settings[4]);
Bytes TodRequest(uint8_t command, uint8_t adCount, const Bytes &addresses, size_t length = 56);
Bytes TodControl(uint8_t command, uint8_t address);
Bytes Rdm(uint8_t address, const Bytes &rdm);
Bytes FirmwareBlock(uint8_t type, uint8_t block, uint32_t words, const uint8_t *data, size_t length);
Bytes FirmwareReply(uint8_t type);
uint16_t OpcodeOf(const Bytes &packet);

// One received datagram with the address it was sent to.
struct Datagram {
  Bytes bytes;
  uint32_t from = 0;
  uint32_t to = 0;
};

// A plain socket whose datagrams carry their destination address.
class Listener {
public:
  explicit Listener(bool onPeer, const std::string &bindAddr = "", uint16_t port = 6454);
  int fd() const { return mSocket.fd(); }
  beamtest::UdpSocket &socket() { return mSocket; }
  bool Receive(Datagram &d, int waitMs);
  std::vector<Datagram> Drain(int waitMs = 150);
  std::vector<Datagram> DrainOpcode(uint16_t opcode, int waitMs = 150);

private:
  beamtest::UdpSocket mSocket;
};

// Waits up to ms until a socket of one of the started nodes is readable.
bool WaitReadable(std::initializer_list<artnet_node> nodes, int ms);

enum Source { kPeer, kLocal, kLoop };

class RxTest : public ::testing::Test {
protected:
  void TearDown() override;

  // Creates and starts the node with output ports on the given universes
  // (-1: disabled), then drains what its start-up sent.
  void StartNode(artnet_node_type type, std::vector<int> outUniverses = {0x01});
  // Sends from a source and runs artnet_read until the node has handled it.
  void Deliver(const Bytes &packet, Source from = kPeer);
  // Sends a datagram the node will drop, then a marker that proves it was read.
  void DeliverDropped(const Bytes &datagram, Source from = kPeer);
  void SendFrom(const Bytes &packet, Source from);
  uint32_t AddrOf(Source s) const;
  // Output port data as the engine's user reads it.
  Bytes Output(int port, int *length = nullptr);

  beamtest::FakeClock clock;
  beamtest::ErrorCapture errors;
  artnet_node node = nullptr;
  std::unique_ptr<Listener> peer;
  std::unique_ptr<Listener> local; // 10.99.0.3:6454, so it gets answers too
  std::unique_ptr<beamtest::UdpSocket> loop;

  int handled = 0;           // datagrams that reached the dispatcher
  std::vector<int> dmxCalls; // ports given to the DMX handler
  int consumeReceive = 0;    // what the receive hook answers

private:
  static int OnReceive(artnet_node, artnet_packet_s *, void *user);
  static int OnDmx(artnet_node, int port, void *user);
};

} // namespace rxtest
