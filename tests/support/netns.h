// Test support: the private network namespace made by scripts/netns-run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace beamtest {

// Exits with a loud message unless this process sees only lo and the
// runner's own interface (and, for the peer namespace, only lo and an1).
// Every test binary that opens a socket calls it before anything else.
void RequirePrivateNetns();

struct Namespace {
  bool veth = false;    // false: loopback-only namespace
  std::string addr;     // first address of this namespace (10.99.0.1)
  std::string addr2;    // second address of this namespace (10.99.0.3)
  std::string peerAddr; // the peer namespace's address (10.99.0.2)
  std::string bcast;    // broadcast address of the /24
  int peerPid = 0;      // a process inside the peer namespace
};
const Namespace &Ns();

uint32_t Ip(const std::string &dotted); // network order
std::string Dotted(uint32_t ip);        // from network order

// A plain UDP socket. In the peer namespace when onPeer is set (the socket
// keeps that namespace after this thread switches back). Bound to bindAddr
// (empty: wildcard) and port, with SO_REUSEPORT and SO_BROADCAST, and with
// SO_REUSEADDR as well when reuseAddress is set (as other Art-Net programs
// open theirs).
class UdpSocket {
public:
  UdpSocket(bool onPeer, const std::string &bindAddr = "", uint16_t port = 6454, bool reuseAddress = false);
  ~UdpSocket();
  UdpSocket(const UdpSocket &) = delete;
  UdpSocket &operator=(const UdpSocket &) = delete;

  int fd() const { return mFd; }
  void SendTo(const std::string &addr, const std::vector<uint8_t> &bytes, uint16_t port = 6454);
  // One datagram, waiting at most waitMs; false when none came.
  bool Receive(std::vector<uint8_t> &bytes, uint32_t *from = nullptr, int waitMs = 1000, uint16_t *fromPort = nullptr);
  // Every datagram that arrives within waitMs of the last one.
  std::vector<std::vector<uint8_t>> Drain(int waitMs = 200);
  // Returns once what this socket sent to addr (an address of this
  // namespace) so far has arrived there: a marker sent the same way after
  // it is awaited at a socket of our own. A fixed sleep is too short on a
  // loaded machine (the first datagram from the peer waits for ARP).
  void Flush(const std::string &addr);

private:
  int mFd = -1;
};

// Runs fn with the calling thread inside the peer namespace.
void InPeerNamespace(void (*fn)(void *), void *user);

} // namespace beamtest
