// How a receiver's tick best looks at its interface's two sockets (one on
// the wildcard address for broadcasts, one on the interface's address for
// unicast), beside the floor of one zero-wait read of one socket. Each way is
// timed, thread CPU around the look and its reads only, on an idle tick and
// on a tick with one datagram waiting on the unicast socket:
//   read each:   a zero-wait read of each socket until it is empty
//   poll:        one poll over both, then reads of the ready one until empty
//   event set:   one epoll_wait over both, then reads of the ready one until empty
//   event+batch: one epoll_wait, then one recvmmsg that takes what waits
//
//   look_bench [ROUNDS [TICKS_PER_ROUND]]
//
// Runs inside the private namespace only.
#include "benchmarks/measure.h"
#include "benchmarks/plain_loop.h"
#include "support/netns.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/epoll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using beambench::Median;
using beambench::ThreadCpuNs;

uint8_t sBuffer[32][1500];

int ReadUntilEmpty(int fd) {
  int n = 0;
  while (recv(fd, sBuffer[0], sizeof sBuffer[0], MSG_DONTWAIT) > 0) ++n;
  return n;
}

int ReadBatch(int fd) {
  mmsghdr msgs[32]{};
  iovec iovs[32];
  sockaddr_in froms[32];
  for (int i = 0; i < 32; ++i) {
    iovs[i] = {sBuffer[i], sizeof sBuffer[i]};
    msgs[i].msg_hdr.msg_name = &froms[i];
    msgs[i].msg_hdr.msg_namelen = sizeof froms[i];
    msgs[i].msg_hdr.msg_iov = &iovs[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  const int got = recvmmsg(fd, msgs, 32, MSG_DONTWAIT, nullptr);
  return got > 0 ? got : 0;
}

struct Sockets {
  int wild, own, epoll, sender;
  sockaddr_in ownAddress;
};

struct Way {
  const char *name;
  std::function<int(const Sockets &)> look; // datagrams taken
};

} // namespace

int main(int argc, char **argv) {
  beamtest::RequirePrivateNetns(); // before any socket
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const int ticks = argc > 2 ? std::atoi(argv[2]) : 20000;
  Sockets s{};
  const in_addr_t address = inet_addr(beamtest::Ns().addr.c_str());
  s.wild = beambench::OpenPlainSocket(6454);
  s.own = beambench::OpenPlainSocket(6454, address);
  s.sender = beambench::OpenPlainSocket(6455, inet_addr(beamtest::Ns().addr2.c_str()));
  s.epoll = epoll_create1(EPOLL_CLOEXEC);
  if (s.wild < 0 || s.own < 0 || s.sender < 0 || s.epoll < 0) {
    std::perror("look_bench: sockets");
    return 2;
  }
  for (int fd : {s.wild, s.own}) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    epoll_ctl(s.epoll, EPOLL_CTL_ADD, fd, &e);
  }
  s.ownAddress.sin_family = AF_INET;
  s.ownAddress.sin_port = htons(6454);
  s.ownAddress.sin_addr.s_addr = address;

  auto readEach = [](const Sockets &k) { return ReadUntilEmpty(k.own) + ReadUntilEmpty(k.wild); };
  auto poll2 = [](const Sockets &k) {
    pollfd p[2] = {{k.wild, POLLIN, 0}, {k.own, POLLIN, 0}};
    if (poll(p, 2, 0) <= 0) return 0;
    int n = 0;
    for (const pollfd &q : p)
      if (q.revents & POLLIN) n += ReadUntilEmpty(q.fd);
    return n;
  };
  auto eventSet = [](const Sockets &k, bool batch) {
    epoll_event ready[2];
    const int count = epoll_wait(k.epoll, ready, 2, 0);
    int n = 0;
    for (int i = 0; i < count; ++i) n += batch ? ReadBatch(ready[i].data.fd) : ReadUntilEmpty(ready[i].data.fd);
    return n;
  };
  const Way ways[] = {
      {"the clock reads alone", [](const Sockets &k) { return k.wild < 0 ? 1 : 0; }},
      {"floor: read one socket", [](const Sockets &k) { return ReadUntilEmpty(k.own); }},
      {"read each", readEach},
      {"poll", poll2},
      {"event set", [&](const Sockets &k) { return eventSet(k, false); }},
      {"event set + batch read", [&](const Sockets &k) { return eventSet(k, true); }},
  };
  const std::vector<uint8_t> dmx = beambench::ArtDmxDatagram(0);
  std::printf("look_bench: %d rounds of %d ticks, thread CPU per tick around the look and its reads (median)\n", rounds,
              ticks);
  std::printf("%-26s %12s %18s\n", "way", "idle ns", "one datagram ns");
  for (const Way &way : ways) {
    std::vector<double> idle, busy;
    for (int r = 0; r < rounds; ++r) {
      for (bool withFrame : {false, true}) {
        double cpu = 0;
        int taken = 0;
        for (int t = 0; t < ticks; ++t) {
          if (withFrame) {
            sendto(s.sender, dmx.data(), dmx.size(), 0, reinterpret_cast<const sockaddr *>(&s.ownAddress),
                   sizeof s.ownAddress);
          }
          const double before = ThreadCpuNs();
          taken += way.look(s);
          cpu += ThreadCpuNs() - before;
        }
        if (withFrame) ReadUntilEmpty(s.own); // what a way left (the clock row)
        if (withFrame && taken != ticks && way.name[0] != 't')
          std::fprintf(stderr, "look_bench: %s took %d of %d\n", way.name, taken, ticks);
        (withFrame ? busy : idle).push_back(cpu / ticks);
      }
    }
    std::printf("%-26s %12.0f %18.0f\n", way.name, Median(idle), Median(busy));
  }
  return 0;
}
