/*
 * Builds Art-Net datagrams byte by byte, receives datagrams on plain UDP sockets that also report
 * the address each one was sent to, and drives a started engine node for the RxTest fixture.
 * StartNode creates the three sending sockets and the node, then registers OnReceive and OnDmx
 * with the fixture as their user pointer. The handled counter that OnReceive bumps is the state
 * that Deliver and DeliverDropped watch while calling artnet_read. TearDown stops the node before
 * destroying it.
 */
#include "rx_fixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

namespace rxtest {

// Returns a zero-filled buffer of length bytes holding the 8-byte ID, the opcode little-endian at
// 8–9, and 14 at byte 11 with byte 10 left at 0. Fields that would fall past length are skipped,
// so short lengths give truncated headers. Example: Header(0x5000, 18) puts 0x00 at byte 8 and
// 0x50 at byte 9.
Bytes Header(uint16_t opcode, size_t length) {
  Bytes b(length, 0);
  const char id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
  std::memcpy(b.data(), id, std::min<size_t>(8, length));
  if (length > 9) {
    b[8] = uint8_t(opcode & 0xFF);
    b[9] = uint8_t(opcode >> 8);
  }
  if (length > 11) b[11] = 14;
  return b;
}

Bytes Poll(uint8_t talkToMe) {
  Bytes b = Header(0x2000, 14);
  b[12] = talkToMe;
  return b;
}

// The universe is little-endian at 14–15 and the length field big-endian at 16–17. A negative
// lengthField writes the real channel count, so Dmx(1, {a,b,c}) is 21 bytes with 0,3 at 16–17. A
// non-negative value lets a test send a length that disagrees with the payload.
Bytes Dmx(uint16_t universe, const Bytes &channels, int lengthField) {
  Bytes b = Header(0x5000, 18 + channels.size());
  b[14] = uint8_t(universe & 0xFF);
  b[15] = uint8_t(universe >> 8);
  const int n = lengthField < 0 ? int(channels.size()) : lengthField;
  b[16] = uint8_t(n >> 8);
  b[17] = uint8_t(n & 0xFF);
  std::copy(channels.begin(), channels.end(), b.begin() + 18);
  return b;
}

// Fixed at 107 bytes. Names longer than 18 or 64 bytes are cut to fit, and bytes 13 and 105 stay
// 0.
Bytes Address(const Bytes &shortName, const Bytes &longName, const uint8_t swIn[4], const uint8_t swOut[4],
              uint8_t subSwitch, uint8_t command, uint8_t netSwitch) {
  Bytes b = Header(0x6000, 107);
  b[12] = netSwitch;
  std::copy_n(shortName.begin(), std::min<size_t>(18, shortName.size()), b.begin() + 14);
  std::copy_n(longName.begin(), std::min<size_t>(64, longName.size()), b.begin() + 32);
  std::copy_n(swIn, 4, b.begin() + 96);
  std::copy_n(swOut, 4, b.begin() + 100);
  b[104] = subSwitch;
  b[106] = command;
  return b;
}

Bytes Input(uint8_t numPorts, const uint8_t settings[4]) {
  Bytes b = Header(0x7000, 20);
  b[15] = numPorts;
  std::copy_n(settings, 4, b.begin() + 16);
  return b;
}

// adCount is written as given and not taken from addresses.size(), so a test can make the two
// disagree. Address bytes that would fall at or past length are dropped.
Bytes TodRequest(uint8_t command, uint8_t adCount, const Bytes &addresses, size_t length) {
  Bytes b = Header(0x8000, length);
  b[22] = command;
  b[23] = adCount;
  for (size_t i = 0; i < addresses.size() && 24 + i < length; i++) b[24 + i] = addresses[i];
  return b;
}

Bytes TodControl(uint8_t command, uint8_t address) {
  Bytes b = Header(0x8200, 24);
  b[22] = command;
  b[23] = address;
  return b;
}

Bytes Rdm(uint8_t address, const Bytes &rdm) {
  Bytes b = Header(0x8300, 24 + rdm.size());
  b[23] = address;
  std::copy(rdm.begin(), rdm.end(), b.begin() + 24);
  return b;
}

// The block is always 1064 bytes with the payload starting at byte 40, so length must not exceed
// 1024. The word count is big-endian at 16–19.
Bytes FirmwareBlock(uint8_t type, uint8_t block, uint32_t words, const uint8_t *data, size_t length) {
  Bytes b = Header(0xF200, 1064);
  b[14] = type;
  b[15] = block;
  b[16] = uint8_t(words >> 24);
  b[17] = uint8_t(words >> 16);
  b[18] = uint8_t(words >> 8);
  b[19] = uint8_t(words);
  if (length) std::memcpy(b.data() + 40, data, length);
  return b;
}

Bytes FirmwareReply(uint8_t type) {
  Bytes b = Header(0xF300, 36);
  b[14] = type;
  return b;
}

// Returns 0 for anything shorter than 10 bytes, so a truncated datagram never matches a real
// opcode.
uint16_t OpcodeOf(const Bytes &packet) {
  if (packet.size() < 10) return 0;
  return uint16_t(packet[8] | packet[9] << 8);
}

// IP_PKTINFO makes recvmsg attach the destination address as a control message, which Receive
// copies into Datagram::to.
Listener::Listener(bool onPeer, const std::string &bindAddr, uint16_t port) : mSocket(onPeer, bindAddr, port) {
  int one = 1;
  setsockopt(mSocket.fd(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
}

// Returns false on timeout, on a poll error or on a failed recvmsg. The 2048-byte buffer is
// trimmed to the received length. from and to hold s_addr values in network byte order.
bool Listener::Receive(Datagram &d, int waitMs) {
  pollfd p{fd(), POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return false;
  d.bytes.assign(2048, 0);
  sockaddr_in sa{};
  iovec iov{d.bytes.data(), d.bytes.size()};
  alignas(cmsghdr) char control[128];
  msghdr msg{};
  msg.msg_name = &sa;
  msg.msg_namelen = sizeof sa;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = recvmsg(fd(), &msg, 0);
  if (n < 0) return false;
  d.bytes.resize(size_t(n));
  d.from = sa.sin_addr.s_addr;
  // Cleared so that a reused Datagram does not keep the previous destination when no IP_PKTINFO
  // message arrives.
  d.to = 0;
  for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      d.to = info.ipi_addr.s_addr;
    }
  }
  return true;
}

// Each Receive call waits up to waitMs again, so Drain returns only after a full waitMs passes
// with nothing new. The datagrams it returns are consumed from the socket.
std::vector<Datagram> Listener::Drain(int waitMs) {
  std::vector<Datagram> all;
  Datagram d;
  while (Receive(d, waitMs)) all.push_back(d);
  return all;
}

// Datagrams with other opcodes are consumed too and thrown away.
std::vector<Datagram> Listener::DrainOpcode(uint16_t opcode, int waitMs) {
  std::vector<Datagram> matching;
  for (auto &d : Drain(waitMs))
    if (OpcodeOf(d.bytes) == opcode) matching.push_back(d);
  return matching;
}

void RxTest::TearDown() {
  if (node) {
    artnet_stop(node);
    artnet_destroy(node);
    node = nullptr;
  }
}

// Counts every datagram that reaches the receive hook and answers with consumeReceive, so a test
// chooses the hook's answer.
int RxTest::OnReceive(artnet_node, artnet_packet_s *, void *user) {
  auto *self = static_cast<RxTest *>(user);
  self->handled++;
  return self->consumeReceive;
}

int RxTest::OnDmx(artnet_node, int port, void *user) {
  static_cast<RxTest *>(user)->dmxCalls.push_back(port);
  return 0;
}

// ASSERT failures return only from this helper, so callers that need a started node should check
// for fatal failures. The loop socket uses port 6455, not the peer and local default of 6454. Only
// the first four entries of outUniverses are used, and negative ones are skipped. Both handlers
// are set before artnet_start, and the final Drain discards what the node sent while starting.
void RxTest::StartNode(artnet_node_type type, std::vector<int> outUniverses) {
  ASSERT_TRUE(beamtest::Ns().veth) << "needs the namespace with a peer";
  peer = std::make_unique<Listener>(true);
  local = std::make_unique<Listener>(false, beamtest::Ns().addr2);
  loop = std::make_unique<beamtest::UdpSocket>(false, "127.0.0.2", 6455);

  node = artnet_new(beamtest::Ns().addr.c_str(), 0);
  ASSERT_NE(node, nullptr) << errors.Last();
  ASSERT_EQ(artnet_set_node_type(node, type), ARTNET_OK);
  for (size_t i = 0; i < outUniverses.size() && i < 4; i++) {
    if (outUniverses[i] < 0) continue;
    ASSERT_EQ(artnet_set_port_addr(node, int(i), ARTNET_DIR_OUTPUT, uint8_t(outUniverses[i])), ARTNET_OK);
  }
  ASSERT_EQ(artnet_set_handler(node, ARTNET_ON_RECEIVE, &OnReceive, this), ARTNET_OK);
  ASSERT_EQ(artnet_set_dmx_handler(node, &OnDmx, this), ARTNET_OK);
  ASSERT_EQ(artnet_start(node), ARTNET_OK) << errors.Last();
  peer->Drain(100);
}

// Gives the source address the node sees for each sender. The trailing return 0 is reached only
// for a value outside the enum.
uint32_t RxTest::AddrOf(Source s) const {
  switch (s) {
  case kPeer:
    return beamtest::Ip(beamtest::Ns().peerAddr);
  case kLocal:
    return beamtest::Ip(beamtest::Ns().addr2);
  case kLoop:
    return beamtest::Ip("127.0.0.2");
  }
  return 0;
}

// Gathers every socket of each node through artnet_get_sds, up to 4 * ARTNET_MAX_SOCKETS entries
// in all. It returns true only when poll reports at least one of them readable before ms runs out.
bool WaitReadable(std::initializer_list<artnet_node> nodes, int ms) {
  pollfd pfds[4 * ARTNET_MAX_SOCKETS];
  nfds_t count = 0;
  for (artnet_node n : nodes) {
    int32_t sds[ARTNET_MAX_SOCKETS];
    const int got = artnet_get_sds(n, sds);
    for (int i = 0; i < got && count < sizeof pfds / sizeof pfds[0]; ++i) pfds[count++] = {sds[i], POLLIN, 0};
  }
  return poll(pfds, count, ms) > 0;
}

void RxTest::SendFrom(const Bytes &packet, Source from) {
  switch (from) {
  case kPeer:
    peer->socket().SendTo(beamtest::Ns().addr, packet);
    break;
  case kLocal:
    local->socket().SendTo(beamtest::Ns().addr, packet);
    break;
  case kLoop:
    loop->SendTo("127.0.0.1", packet);
    break;
  }
}

// artnet_read runs with timeout 0 after each wait of up to 20 ms, even when nothing became
// readable. It keeps going until handled moves or 3 seconds pass. The closing check then fails
// both when nothing arrived and when more than one datagram was dispatched.
void RxTest::Deliver(const Bytes &packet, Source from) {
  const int before = handled;
  SendFrom(packet, from);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (handled == before && std::chrono::steady_clock::now() < deadline) {
    WaitReadable({node}, 20);
    ASSERT_EQ(artnet_read(node, 0), ARTNET_OK) << errors.Last();
  }
  ASSERT_EQ(handled, before + 1) << "datagram not handled";
}

// The marker goes out from the same source after the dropped datagram. The final check requires
// that, across both sends, the dispatcher counted just one datagram.
void RxTest::DeliverDropped(const Bytes &datagram, Source from) {
  const int before = handled;
  SendFrom(datagram, from);
  Deliver(Header(0xF800, 20), from); // ArtIpProg: recognised, ignored
  ASSERT_EQ(handled, before + 1) << "the dropped datagram reached the dispatcher";
}

// Always copies 512 bytes from the engine's buffer, whatever length it reports through len.
Bytes RxTest::Output(int port, int *length) {
  int len = -1;
  uint8_t *data = artnet_read_dmx(node, port, &len);
  if (length) *length = len;
  return Bytes(data, data + 512);
}

} // namespace rxtest
