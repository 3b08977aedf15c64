/*
 * Ties test binaries to the private network namespace. RequirePrivateNetns checks the interfaces
 * listed in /proc, and Ns() reads the runner's environment once. InPeerNamespace moves the calling
 * thread into the peer namespace for one callback, and UdpSocket uses it to open sockets there.
 * UdpSocket wraps one bound datagram socket: sends throw on failure, while receives wait with poll
 * and report false on timeout.
 */
#include "netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace beamtest {
namespace {

// Skips the two header lines of /proc net/dev, then takes the text before each colon with its
// leading spaces removed. An unreadable file gives an empty set.
std::set<std::string> InterfacesOf(const std::string &procNetDev) {
  std::ifstream in(procNetDev);
  std::set<std::string> names;
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 2) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    names.insert(name);
  }
  return names;
}

// stdio is flushed by hand because _Exit skips the flush, atexit handlers and static destructors.
[[noreturn]] void Refuse(const std::string &why) {
  std::fprintf(stderr,
               "\n*** REFUSING TO RUN: %s\n"
               "*** Network tests run only inside the private namespace of scripts/netns-run.\n"
               "*** Use: scripts/netns-run -- <test binary>\n\n",
               why.c_str());
  std::fflush(stderr);
  std::_Exit(77);
}

std::string Join(const std::set<std::string> &s) {
  std::string out;
  // Each name is followed by a space, the last one too.
  for (auto &x : s) out += x + " ";
  return out;
}

std::string Env(const char *name) {
  const char *v = std::getenv(name);
  // An unset variable and an empty one both give an empty string.
  return v ? v : "";
}

} // namespace

// The interface set must equal {lo}, or {lo, an0} when the mode is veth. Any other mode value
// counts as loopback. In veth mode, a missing peer pid gives the path /proc//net/dev, which cannot
// be read, so the empty set is refused.
void RequirePrivateNetns() {
  const char *mode = std::getenv("BEAM_NETNS");
  if (!mode) Refuse("BEAM_NETNS is not set");
  auto own = InterfacesOf("/proc/self/net/dev");
  std::set<std::string> allowed = {"lo"};
  if (std::string(mode) == "veth") allowed.insert("an0");
  if (own.empty() || own != allowed) Refuse("this network namespace has interfaces: " + Join(own));
  if (std::string(mode) == "veth") {
    auto peer = InterfacesOf("/proc/" + Env("BEAM_NS_PEER_PID") + "/net/dev");
    if (peer != std::set<std::string>{"lo", "an1"}) Refuse("the peer namespace has interfaces: " + Join(peer));
  }
}

const Namespace &Ns() {
  // The lambda runs once, on the first call. Environment changes after that are not seen.
  static Namespace ns = [] {
    Namespace n;
    n.veth = Env("BEAM_NETNS") == "veth";
    n.addr = Env("BEAM_NS_ADDR");
    n.addr2 = Env("BEAM_NS_ADDR2");
    n.peerAddr = Env("BEAM_NS_PEER_ADDR");
    n.bcast = Env("BEAM_NS_BCAST");
    // atoi gives 0 for an empty or non-numeric value, and InPeerNamespace treats 0 as no peer.
    n.peerPid = std::atoi(Env("BEAM_NS_PEER_PID").c_str());
    return n;
  }();
  return ns;
}

uint32_t Ip(const std::string &dotted) {
  in_addr a{};
  if (inet_pton(AF_INET, dotted.c_str(), &a) != 1) throw std::runtime_error("bad address " + dotted);
  return a.s_addr;
}

std::string Dotted(uint32_t ip) {
  in_addr a{};
  a.s_addr = ip;
  char buf[INET_ADDRSTRLEN];
  // The result points into buf and is copied into the returned string before buf goes out of
  // scope.
  return inet_ntop(AF_INET, &a, buf, sizeof buf);
}

void InPeerNamespace(void (*fn)(void *), void *user) {
  if (!Ns().veth || Ns().peerPid <= 0) throw std::runtime_error("no peer namespace");
  // The handle to the thread's own namespace is opened before the switch, so the way back exists.
  int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  std::string path = "/proc/" + std::to_string(Ns().peerPid) + "/ns/net";
  int peer = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (self < 0 || peer < 0) throw std::runtime_error("cannot open namespace files");
  // setns moves only the calling thread. Other threads stay where they are.
  if (setns(peer, CLONE_NEWNET) != 0) throw std::runtime_error(std::string("setns: ") + std::strerror(errno));
  fn(user);
  // A thread left in the peer namespace would open every later socket there, so the process ends
  // at once.
  if (setns(self, CLONE_NEWNET) != 0) {
    std::fprintf(stderr, "cannot return to own namespace: %s\n", std::strerror(errno));
    std::_Exit(70);
  }
  close(self);
  close(peer);
}

UdpSocket::UdpSocket(bool onPeer, const std::string &bindAddr, uint16_t port, bool reuseAddress) {
  // InPeerNamespace takes a plain function pointer. The lambda has no captures, and its inputs and
  // result travel in this struct through the void pointer.
  struct Args {
    const std::string *bindAddr;
    uint16_t port;
    bool reuseAddress;
    int fd;
  } args{&bindAddr, port, reuseAddress, -1};
  auto open = [](void *p) {
    auto *a = static_cast<Args *>(p);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // SO_REUSEPORT lets several test sockets and the engine share port 6454.
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (a->reuseAddress) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a->port);
    sa.sin_addr.s_addr = a->bindAddr->empty() ? INADDR_ANY : Ip(*a->bindAddr);
    // If socket() failed, fd is -1 and bind fails too. Either way the result is -1, and the
    // constructor throws.
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
      close(fd);
      fd = -1;
    }
    a->fd = fd;
  };
  if (onPeer)
    InPeerNamespace(open, &args);
  else
    open(&args);
  if (args.fd < 0) throw std::runtime_error("cannot open test socket on " + bindAddr);
  mFd = args.fd;
}

UdpSocket::~UdpSocket() {
  if (mFd >= 0) close(mFd);
}

void UdpSocket::SendTo(const std::string &addr, const std::vector<uint8_t> &bytes, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = Ip(addr);
  ssize_t n = sendto(mFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error(std::string("sendto: ") + std::strerror(errno));
}

bool UdpSocket::Receive(std::vector<uint8_t> &bytes, uint32_t *from, int waitMs, uint16_t *fromPort) {
  pollfd p{mFd, POLLIN, 0};
  // A timeout (0) and a poll error both give false.
  if (poll(&p, 1, waitMs) <= 0) return false;
  // A datagram longer than 2048 bytes is cut to that size. The vector is then shrunk to the length
  // actually read.
  bytes.resize(2048);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ssize_t n = recvfrom(mFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&sa), &len);
  if (n < 0) return false;
  bytes.resize(static_cast<size_t>(n));
  if (from) *from = sa.sin_addr.s_addr;
  if (fromPort) *fromPort = ntohs(sa.sin_port);
  return true;
}

void UdpSocket::Flush(const std::string &addr) {
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  UdpSocket probe(false, addr, 0);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(probe.fd(), reinterpret_cast<sockaddr *>(&sa), &len);
  // The one-byte marker follows the earlier datagrams from the same socket to the same address. If
  // it does not come within 5000 ms, the call throws.
  SendTo(addr, {0}, ntohs(sa.sin_port));
  std::vector<uint8_t> marker;
  if (!probe.Receive(marker, nullptr, 5000)) throw std::runtime_error("nothing arrives at " + addr);
}

std::vector<std::vector<uint8_t>> UdpSocket::Drain(int waitMs) {
  std::vector<std::vector<uint8_t>> all;
  std::vector<uint8_t> one;
  while (Receive(one, nullptr, waitMs)) all.push_back(one);
  return all;
}

} // namespace beamtest
