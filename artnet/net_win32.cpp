// The Windows side of system.h, network part: the interfaces from the adapter
// list, the node's Winsock UDP socket, waiting for and receiving one datagram,
// sending one.
#include "artnet/private.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <mswsock.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr ULONG ADAPTER_BUFFER_FIRST = 648;
constexpr UINT ADAPTER_TYPE_ETHERNET = 6;
constexpr UINT ADAPTER_TYPE_WIRELESS = 71;

char sLastError[10]; // at most 9 digits and the terminator

// The adapter list, grown to the size the system asks for; null on failure
// (after reporting an allocation failure) with the result in *ret.
IP_ADAPTER_INFO *adapter_list(int *ret) {
  ULONG size = ADAPTER_BUFFER_FIRST;
  // The list can grow between the two calls; a few rounds settle it.
  for (int round = 0; round < 4; ++round) {
    auto *info = static_cast<IP_ADAPTER_INFO *>(std::malloc(size));
    if (!info) {
      artnet_error("Error allocating memory needed for GetAdaptersinfo");
      *ret = ARTNET_ERR_MEM;
      return nullptr;
    }
    ULONG asked = size;
    DWORD answer = GetAdaptersInfo(info, &asked);
    if (answer == NO_ERROR) return info;
    std::free(info);
    if (answer != ERROR_BUFFER_OVERFLOW || asked <= size) break;
    size = asked;
  }
  *ret = ARTNET_ERR_NET;
  return nullptr;
}

SOCKET as_socket(int32_t sd) { return sd < 0 ? INVALID_SOCKET : SOCKET(sd); }

} // namespace

extern "C" {

int sys_list_interfaces(iface_s **result) {
  *result = nullptr;
  int ret = ARTNET_OK;
  IP_ADAPTER_INFO *info = adapter_list(&ret);
  if (!info) return ret;

  iface_s *head = nullptr, *tail = nullptr;
  for (IP_ADAPTER_INFO *a = info; a; a = a->Next) {
    if (a->Type != ADAPTER_TYPE_ETHERNET && a->Type != ADAPTER_TYPE_WIRELESS) continue;
    for (IP_ADDR_STRING *s = &a->IpAddressList; s; s = s->Next) {
      uint32_t ip = inet_addr(s->IpAddress.String);
      if (ip == 0 || ip == INADDR_NONE) continue; // adapter without an address
      iface_s *iface = new_iface(&head, &tail);
      if (!iface) continue;
      uint32_t mask = inet_addr(s->IpMask.String);
      iface->ip_addr = ip;
      iface->bcast_addr = (ip & mask) | ~mask;
      iface->can_default = 1;
      UINT hw = a->AddressLength < ARTNET_MAC_SIZE ? a->AddressLength : ARTNET_MAC_SIZE;
      std::memcpy(iface->hw_addr, a->Address, hw);
      std::memcpy(iface->if_name, a->AdapterName, 32); // cut to 32; the record ends in a zero
    }
  }
  std::free(info);
  *result = head;
  return ARTNET_OK;
}

const char *artnet_net_last_error(void) {
  std::snprintf(sLastError, sizeof sLastError, "%d", WSAGetLastError());
  return sLastError;
}

uint32_t sys_inet_addr(const char *text) { return inet_addr(text); }

// The node's one socket is bound to its own address. Windows hands a socket
// bound to an interface address that interface's broadcasts as well as every
// unicast to the address, and gives a unicast to the most specific binding:
// this socket wins it over another program's wildcard socket on the port, and
// what it sends carries the node's address. Two sockets on the same address
// (two processes, or two plug-in files) both get every broadcast; which one
// gets a unicast is Windows' choice.
int sys_open_socket(uint32_t ip, int32_t *result) {
  // Every successful start is paired with one WSACleanup in artnet_net_close.
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return ARTNET_ERR_NET;
  if (wsa.wVersion != MAKEWORD(2, 2)) {
    WSACleanup();
    return ARTNET_ERR_MEM;
  }

  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    artnet_error("Could not create socket %s", artnet_net_last_error());
    WSACleanup();
    return ARTNET_ERR_NET;
  }
  int32_t sd = int32_t(s);

  BOOL one = TRUE;
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&one), sizeof one) != 0) {
    artnet_error("Failed to bind to socket %s", artnet_net_last_error());
    artnet_net_close(sd);
    return ARTNET_ERR_NET;
  }
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one) != 0) {
    artnet_error("Set reuse failed");
    artnet_net_close(sd);
    return ARTNET_ERR_NET;
  }
  u_long nonblocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
    artnet_error("ioctlsocket");
    artnet_net_close(sd);
    return ARTNET_ERR_NET;
  }
  // A unicast to a closed port would otherwise fail a later receive with
  // WSAECONNRESET. Where this cannot be turned off, the receive skips it.
  BOOL report_reset = FALSE;
  DWORD unused = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &report_reset, sizeof report_reset, nullptr, 0, &unused, nullptr, nullptr);

  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = ip;
  sa.sin_port = htons(uint16_t(ARTNET_PORT));
  if (bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    artnet_error("Failed to bind to socket %s", artnet_net_last_error());
    artnet_net_close(sd);
    return ARTNET_ERR_NET;
  }

  *result = sd;
  return ARTNET_OK;
}

// The socket of sys_open_socket is on the own address already.
int sys_open_own_socket(uint32_t, int32_t *result) {
  *result = -1;
  return ARTNET_OK;
}

// No socket filter here: the engine drops them as it reads.
int sys_keep_dmx_off(int32_t, int) { return 0; } // the engine ignores them as it reads

uint32_t sys_local_broadcast(void) { return 0; }

int artnet_net_close(int sd) {
  SOCKET s = as_socket(sd);
  shutdown(s, SD_BOTH);
  // Only a socket that was open had its own Winsock start; releasing for
  // anything else would end Winsock under the nodes still running.
  if (closesocket(s) == 0) WSACleanup();
  return ARTNET_OK;
}

int sys_wait_readable(const int32_t *sds, int count, int64_t microseconds) {
  WSAPOLLFD pfds[ARTNET_MAX_SOCKETS];
  if (count > ARTNET_MAX_SOCKETS) count = ARTNET_MAX_SOCKETS;
  for (int i = 0; i < count; ++i) {
    pfds[i].fd = as_socket(sds[i]);
    pfds[i].events = POLLRDNORM;
    pfds[i].revents = 0;
  }
  int ready = WSAPoll(pfds, ULONG(count), artnet_wait_milliseconds(microseconds));
  if (ready == SOCKET_ERROR) return WSAGetLastError() == WSAEINTR ? NET_SKIPPED : NET_FAILED;
  return ready > 0 ? 1 : 0;
}

// One socket: its receive is the look.
int32_t sys_open_look(const int32_t *, int) { return -1; }

int sys_look(int32_t, int32_t *, int count) { return count; }

// Winsock reads one datagram per call.
int sys_batch_capacity(void) { return 1; }

int sys_receive_batch(int32_t sd, artnet_packet_s *records, int) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  int sa_len = sizeof sa;
  const int size = int(sizeof records->data);
  int len = recvfrom(as_socket(sd), reinterpret_cast<char *>(records->data), size, 0, reinterpret_cast<sockaddr *>(&sa),
                     &sa_len);
  if (len == SOCKET_ERROR) {
    switch (WSAGetLastError()) {
    case WSAEWOULDBLOCK:
      return NET_NOTHING;
    case WSAEMSGSIZE:
      // Winsock fills the buffer and drops the rest of the datagram: keep
      // the first bytes, as a POSIX receive would. Without the sender's
      // address (Wine gives none here) the datagram is dropped: a DMX source
      // of 0.0.0.0 would read as a free merge slot.
      if (sa.sin_family != AF_INET) return NET_SKIPPED;
      len = size;
      break;
    case WSAECONNRESET: // an earlier unicast found a closed port
    case WSAEINTR:
      return NET_SKIPPED;
    default:
      return NET_FAILED;
    }
  }
  records->length = len;
  records->from = sa.sin_addr.s_addr;
  return 1;
}

int sys_send_to(int32_t sd, const uint8_t *data, int32_t length, uint32_t to_ip) {
  sockaddr_in to;
  std::memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = to_ip;
  to.sin_port = htons(uint16_t(ARTNET_PORT));
  return sendto(as_socket(sd), reinterpret_cast<const char *>(data), int(length), 0,
                reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

int sys_send_error_kind(void) {
  switch (WSAGetLastError()) {
  case WSAENOBUFS:
  case WSAEWOULDBLOCK: // the socket does not block: a full queue says so
    return SEND_DROPPED;
  case WSAEACCES:
  case WSAEHOSTUNREACH:
  case WSAENETUNREACH:
  case WSAENETDOWN:
    return SEND_REFUSED;
  default:
    return SEND_FAILED;
  }
}

// A Windows fd_set is a list of sockets: any socket fits while there is room.
int sys_fdset_fits(const void *fdset, int32_t sd, int more) {
  return sd >= 0 && static_cast<const fd_set *>(fdset)->fd_count + u_int(more) < FD_SETSIZE;
}

void sys_fdset_add(void *fdset, int32_t sd) { FD_SET(as_socket(sd), static_cast<fd_set *>(fdset)); }

int sys_fdset_size(void) { return int(FD_SETSIZE); }

} // extern "C"
