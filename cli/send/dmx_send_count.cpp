/*
 * Counts the ArtDmx and ArtSync datagrams this process sends by defining its own sendto on Linux.
 * Each call is forwarded to the next sendto that the dynamic linker finds. A successful send whose
 * payload has the Art-Net header and the matching opcode bumps one of two atomic counters. On
 * other platforms the three functions return zero and false.
 */
#include "cli/send/dmx_send_count.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include "artnet/packets.h"

#include <dlfcn.h>
#include <sys/socket.h>

namespace {
std::atomic<uint64_t> sDmxSent{0};
std::atomic<uint64_t> sSyncSent{0};

// Datagrams shorter than the minimum packet size are rejected before the header and opcode are
// read.
bool IsArtNet(const void *data, size_t length, uint16_t opcode) {
  const auto *d = static_cast<const uint8_t *>(data);
  return length >= MIN_PACKET_SIZE && std::memcmp(d, ARTNET_STRING, ARTNET_STRING_SIZE) == 0 &&
         read_u16_le(d + HEADER_OPCODE) == opcode;
}
} // namespace

// The program exports this sendto (see CMakeLists.txt), so a plug-in loaded
// into it sends through here; the C library's sendto does the sending.
extern "C" ssize_t sendto(int fd, const void *data, size_t length, int flags, const struct sockaddr *to,
                          socklen_t toLength) {
  using SendTo = ssize_t (*)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);
  // The real sendto is looked up once, on the first call; if it cannot be found, every call fails
  // with ENOSYS.
  static SendTo sReal = reinterpret_cast<SendTo>(dlsym(RTLD_NEXT, "sendto"));
  if (sReal == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  ssize_t sent = sReal(fd, data, length, flags, to, toLength);
  // Only sends that did not fail are counted.
  if (sent >= 0 && IsArtNet(data, length, ARTNET_DMX)) sDmxSent.fetch_add(1);
  if (sent >= 0 && IsArtNet(data, length, ARTNET_SYNC)) sSyncSent.fetch_add(1);
  return sent;
}

namespace corvala {
uint64_t DmxDatagramsSent() { return sDmxSent.load(); }
uint64_t SyncDatagramsSent() { return sSyncSent.load(); }
bool HasDmxSendCount() { return true; }
} // namespace corvala

#else

namespace corvala {
uint64_t DmxDatagramsSent() { return 0; }
uint64_t SyncDatagramsSent() { return 0; }
bool HasDmxSendCount() { return false; }
} // namespace corvala

#endif
