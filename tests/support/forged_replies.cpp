/*
 * Forges ArtPollReply datagrams. A raw IPPROTO_RAW socket is opened inside the peer namespace.
 * Send writes the IPv4 header, the UDP header and the reply body into one zeroed buffer, with any
 * chosen source address. The target must lie in the same /24 as the namespace's first address.
 */
#include "support/forged_replies.h"

#include "artnet/packets.h"
#include "support/netns.h"

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace beamtest {

ForgedReplies::ForgedReplies() {
  // The socket keeps the peer namespace after the thread switches back. If creation fails, mFd is
  // -1 and Opened() reports false.
  InPeerNamespace([](void *self) { static_cast<ForgedReplies *>(self)->mFd = socket(AF_INET, SOCK_RAW, IPPROTO_RAW); },
                  this);
}

ForgedReplies::~ForgedReplies() {
  if (mFd >= 0) close(mFd);
}

void ForgedReplies::Send(uint32_t from, uint8_t bindIndex, const std::string &to) {
  const uint32_t dest = Ip(to);
  // Nothing but this namespace's own subnet is ever a target.
  if ((ntohl(dest) & 0xFFFFFF00u) != (ntohl(Ip(Ns().addr)) & 0xFFFFFF00u)) throw std::logic_error("not our subnet");
  // Fields that are never set stay zero. Linux fills in the IP checksum for a socket that writes
  // its own header.
  uint8_t d[sizeof(iphdr) + sizeof(udphdr) + ARTNET_REPLY_LENGTH] = {};
  auto *ip = reinterpret_cast<iphdr *>(d);
  ip->version = 4;
  ip->ihl = 5;
  ip->tot_len = htons(sizeof d);
  ip->ttl = 64;
  ip->protocol = IPPROTO_UDP;
  ip->saddr = from;
  ip->daddr = dest;
  auto *udp = reinterpret_cast<udphdr *>(d + sizeof(iphdr));
  udp->source = htons(6454);
  udp->dest = htons(6454);
  udp->len = htons(sizeof(udphdr) + ARTNET_REPLY_LENGTH); // no checksum: allowed over IPv4
  uint8_t *r = d + sizeof(iphdr) + sizeof(udphdr);
  std::memcpy(r, "Art-Net", 8);
  r[HEADER_OPCODE + 1] = 0x21;
  // The reply's IP field carries the forged source, so the body matches the header.
  std::memcpy(r + REPLY_IP, &from, 4);
  std::memcpy(r + REPLY_LONG_NAME, "Forged", 6);
  r[REPLY_NUM_PORTS + 1] = 1;
  r[REPLY_PORT_TYPES] = 0x80;
  r[REPLY_SW_OUT] = uint8_t(bindIndex & 0x0F);
  r[REPLY_BIND_INDEX] = bindIndex;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = dest;
  sendto(mFd, d, sizeof d, 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
}

} // namespace beamtest
