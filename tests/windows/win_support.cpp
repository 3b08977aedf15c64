/*
 * Supplies the Windows-side helpers the engine tests lean on: a guard that ends the program unless
 * an environment variable marks the veth run and the adapter list shows exactly the two allowed
 * addresses, the namespace's addresses read from environment variables, address and hex
 * conversion, a line channel to the Linux runner on stdout, and a plain UDP socket. Each
 * WinUdpSocket holds its own WSAStartup for its lifetime and releases it in its destructor, so
 * WinsockStarted can tell whether the engine let go of the starts it made. The guard runs from
 * main before any socket exists.
 */
#include "win_support.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace beamwin {
namespace {

[[noreturn]] void Refuse(const std::string &why) {
  std::fprintf(stderr,
               "\n*** REFUSING TO RUN: %s\n"
               "*** Windows network tests run only under the Linux runner, inside the\n"
               "*** private namespace of scripts/netns-run.\n\n",
               why.c_str());
  std::fflush(stderr);
  // _Exit runs no destructors and flushes no stdio buffers, which is why stderr is flushed just
  // above; the process ends with status 77.
  std::_Exit(77);
}

std::string Env(const char *name) {
  const char *v = std::getenv(name);
  // An unset variable gives an empty string, which the guard then sees as a mismatch and Ip
  // rejects as a bad address.
  return v ? v : "";
}

} // namespace

void RequireTestAdapters() {
  if (Env("BEAM_NETNS") != "veth") Refuse("BEAM_NETNS is not veth");
  ULONG size = 0;
  // The call with a null buffer only reports the needed size; a size of zero (no adapters or a
  // failure) still gets a one-byte buffer so that data() is valid before Refuse.
  GetAdaptersInfo(nullptr, &size);
  std::vector<unsigned char> buffer(size ? size : 1);
  auto *info = reinterpret_cast<IP_ADAPTER_INFO *>(buffer.data());
  if (size == 0 || GetAdaptersInfo(info, &size) != NO_ERROR) Refuse("cannot read the adapter list");
  std::set<std::string> seen;
  for (IP_ADAPTER_INFO *a = info; a; a = a->Next)
    for (IP_ADDR_STRING *s = &a->IpAddressList; s; s = s->Next)
      if (std::string(s->IpAddress.String) != "0.0.0.0") seen.insert(s->IpAddress.String);
  const std::set<std::string> allowed = {"10.99.0.1", "10.99.0.3"};
  if (seen != allowed) {
    std::string list;
    for (const auto &a : seen) list += a + " ";
    Refuse("the adapter list shows: " + list);
  }
}

const Namespace &Ns() {
  // A function-local static: the environment is read once, on the first call, and later changes to
  // these variables are not seen.
  static Namespace ns{Env("BEAM_NS_ADDR"), Env("BEAM_NS_ADDR2"), Env("BEAM_NS_PEER_ADDR"), Env("BEAM_NS_BCAST")};
  return ns;
}

uint32_t Ip(const std::string &dotted) {
  in_addr a{};
  // Throws on anything that is not a dotted IPv4 address, including the empty string; the result
  // is in network order as inet_pton writes it.
  if (inet_pton(AF_INET, dotted.c_str(), &a) != 1) throw std::runtime_error("bad address " + dotted);
  return a.s_addr;
}

std::string Hex(const uint8_t *bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    // Two lowercase digits per byte, high nibble first: 0xA5 gives "a5".
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

void Say(const std::string &word, const std::string &text) {
  std::printf("@%s %s\n", word.c_str(), text.c_str());
  // Flushing after each line lets the runner, reading a pipe, act on a line while the program is
  // still running.
  std::fflush(stdout);
}

WinUdpSocket::WinUdpSocket(const std::string &bindAddr, uint16_t port, bool reuse) {
  WSADATA wsa;
  // This start is paired with the WSACleanup in the destructor or in the failure path below, so
  // the process's Winsock start count returns to where it was.
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) throw std::runtime_error("WSAStartup");
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  BOOL one = TRUE;
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&one), sizeof one);
  // Without SO_REUSEADDR the bind takes the port exclusively; FailedStartReportsAndReleasesWinsock
  // relies on that to make the node's own bind fail.
  if (reuse) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = bindAddr.empty() ? htonl(INADDR_ANY) : Ip(bindAddr);
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    // The error is read before closesocket and WSACleanup, which could replace it.
    int error = WSAGetLastError();
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();
    throw std::runtime_error("cannot open test socket on " + bindAddr + ": " + std::to_string(error));
  }
  mSocket = s;
}

WinUdpSocket::~WinUdpSocket() {
  closesocket(SOCKET(mSocket));
  WSACleanup();
}

void WinUdpSocket::SendTo(const std::string &addr, const std::vector<uint8_t> &bytes, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = Ip(addr);
  int n = sendto(SOCKET(mSocket), reinterpret_cast<const char *>(bytes.data()), int(bytes.size()), 0,
                 reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  // A short send is treated as a failure, just as SOCKET_ERROR is.
  if (n != int(bytes.size())) throw std::runtime_error("sendto: " + std::to_string(WSAGetLastError()));
}

int WinUdpSocket::Receive(std::vector<uint8_t> &bytes, int waitMs, uint32_t *from) {
  WSAPOLLFD p{SOCKET(mSocket), POLLRDNORM, 0};
  // A timeout and a poll error both come back as WSAETIMEDOUT, and bytes is left as it was.
  if (WSAPoll(&p, 1, waitMs) <= 0) return WSAETIMEDOUT;
  // 2048 bytes is above the largest datagram these tests send (1500), so nothing arrives cut.
  bytes.resize(2048);
  sockaddr_in sa{};
  int len = sizeof sa;
  int n = recvfrom(SOCKET(mSocket), reinterpret_cast<char *>(bytes.data()), int(bytes.size()), 0,
                   reinterpret_cast<sockaddr *>(&sa), &len);
  if (n < 0) {
    bytes.clear();
    return WSAGetLastError();
  }
  bytes.resize(size_t(n));
  if (from) *from = sa.sin_addr.s_addr;
  return 0;
}

bool WinsockStarted() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  // With no WSAStartup still held anywhere in the process, socket() fails with WSANOTINITIALISED;
  // any other failure still counts as started. A probe socket that opened is closed at once.
  if (s == INVALID_SOCKET) return WSAGetLastError() != WSANOTINITIALISED;
  closesocket(s);
  return true;
}

} // namespace beamwin
