// Test support on Windows (run under Wine by the Linux runner, inside the
// namespace of scripts/netns-run): the adapter guard, the namespace's
// addresses and a plain Winsock UDP socket.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace beamwin {

// Exits loudly unless the adapter list shows exactly the namespace's test
// addresses. Called by main before any socket exists.
void RequireTestAdapters();

struct Namespace {
  std::string addr;     // 10.99.0.1
  std::string addr2;    // 10.99.0.3
  std::string peerAddr; // 10.99.0.2, in the peer namespace
  std::string bcast;    // 10.99.0.255
};
const Namespace &Ns();

uint32_t Ip(const std::string &dotted); // network order
std::string Hex(const uint8_t *bytes, size_t length);

// Tells the Linux runner something: one "@WORD text" line on stdout.
void Say(const std::string &word, const std::string &text = "");

// A plain Winsock UDP socket with its own Winsock start, bound to bindAddr
// (empty: wildcard) and port, with broadcast allowed.
class WinUdpSocket {
public:
  explicit WinUdpSocket(const std::string &bindAddr, uint16_t port, bool reuse = true);
  ~WinUdpSocket();
  WinUdpSocket(const WinUdpSocket &) = delete;
  WinUdpSocket &operator=(const WinUdpSocket &) = delete;

  uintptr_t handle() const { return mSocket; }
  void SendTo(const std::string &addr, const std::vector<uint8_t> &bytes, uint16_t port = 6454);
  // One datagram within waitMs; the Winsock result (0 or the error number).
  int Receive(std::vector<uint8_t> &bytes, int waitMs, uint32_t *from = nullptr);

private:
  uintptr_t mSocket;
};

// Winsock starts that have not been released, as seen by a fresh socket()
// call: true when some module still holds Winsock.
bool WinsockStarted();

} // namespace beamwin
