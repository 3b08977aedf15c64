// What the benchmarks' plain loops are built from: a socket set up as the
// engine's and the ArtDmx datagram both sides carry.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace beambench {

constexpr size_t kArtDmxBytes = 18 + 512;
constexpr int kBufferBytes = 8 << 20;

// Room for a whole run's backlog: forced where allowed, else what the system grants.
inline void GrowReceiveBuffer(int fd) {
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kBufferBytes, sizeof kBufferBytes) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
}

// The engine's socket options and bind, on the given port and address (the
// wildcard by default); -1 when it cannot be bound. Bound like the engine's
// sockets, it hears the same datagrams.
inline int OpenPlainSocket(uint16_t port, in_addr_t address = INADDR_ANY) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = address;
  if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// An ArtDmx for universe 1, sequence 0, all 512 channels at level.
inline std::vector<uint8_t> ArtDmxDatagram(uint8_t level) {
  std::vector<uint8_t> b(kArtDmxBytes, level);
  const char id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
  std::memcpy(b.data(), id, 8);
  b[8] = 0x00, b[9] = 0x50, b[10] = 0, b[11] = 14;
  b[12] = 0, b[13] = 0, b[14] = 0x01, b[15] = 0;
  b[16] = 0x02, b[17] = 0x00;
  return b;
}

} // namespace beambench
