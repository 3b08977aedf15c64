// The interface-configuration list walk on synthetic lists in the BSD layout
// (records as long as their address) and the Linux one (fixed records), and
// the choice of the default interface.
#include "artnet/private.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<std::string, std::string>>; // name, dotted address

// Address families as each system numbers them.
constexpr uint8_t kBsdInet = 2, kBsdLink = 18, kBsdInet6 = 30;
constexpr uint16_t kLinuxInet = 2, kLinuxInet6 = 10;
constexpr size_t kLinuxRecord = 40; // sizeof(struct ifreq) on 64-bit Linux

Bytes Name(const std::string &name) {
  Bytes b(16, 0);
  std::memcpy(b.data(), name.data(), name.size());
  return b;
}

void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes Ipv4(const std::string &dotted) {
  uint32_t a = inet_addr(dotted.c_str());
  Bytes b(4);
  std::memcpy(b.data(), &a, 4);
  return b;
}

// BSD: name, then a socket address of saLen bytes that starts with its length
// and family; the record is never shorter than name plus a 16-byte sockaddr.
Bytes Bsd(const std::string &name, uint8_t saLen, uint8_t family, const std::string &ipv4 = "") {
  Bytes r = Name(name);
  Bytes sa(saLen > 16 ? saLen : 16, 0xA5);
  sa[0] = saLen;
  sa[1] = family;
  if (!ipv4.empty()) {
    sa[2] = sa[3] = 0;
    Bytes a = Ipv4(ipv4);
    std::copy(a.begin(), a.end(), sa.begin() + 4);
  }
  Append(r, sa);
  return r;
}

// Linux: name, then a family in host order and the address, in a fixed record.
Bytes Linux(const std::string &name, uint16_t family, const std::string &ipv4 = "") {
  Bytes r = Name(name);
  Bytes sa(kLinuxRecord - 16, 0x5A);
  std::memcpy(sa.data(), &family, 2);
  if (!ipv4.empty()) {
    Bytes a = Ipv4(ipv4);
    std::copy(a.begin(), a.end(), sa.begin() + 4);
  }
  Append(r, sa);
  return r;
}

Bytes Cut(Bytes b, size_t keep) {
  b.resize(keep);
  return b;
}

int Collect(const char *name, uint32_t ip, void *user) {
  in_addr a{};
  a.s_addr = ip;
  static_cast<Entries *>(user)->emplace_back(name, inet_ntoa(a));
  return ARTNET_OK;
}

Entries Walk(const Bytes &list, ifconf_layout_s layout) {
  // One byte in, so that no record starts aligned by chance.
  Bytes shifted(1, 0);
  Append(shifted, list);
  Entries got;
  EXPECT_EQ(ifconf_walk(shifted.data() + 1, list.size(), layout, Collect, &got), ARTNET_OK);
  return got;
}

TEST(InterfaceList, WalksEveryRecordByItsOwnLength) {
  const ifconf_layout_s bsd = {1, 0}, linux = {0, kLinuxRecord};
  struct Case {
    const char *what;
    ifconf_layout_s layout;
    std::vector<Bytes> records;
    Entries want;
  } cases[] = {
      {"BSD: 32-byte IPv4 records",
       bsd,
       {Bsd("en0", 16, kBsdInet, "10.0.0.5"), Bsd("en1", 16, kBsdInet, "192.168.1.9")},
       {{"en0", "10.0.0.5"}, {"en1", "192.168.1.9"}}},
      {"BSD: 36-byte link records between",
       bsd,
       {Bsd("lo0", 20, kBsdLink), Bsd("en0", 16, kBsdInet, "10.0.0.5"), Bsd("en0", 20, kBsdLink),
        Bsd("en1", 16, kBsdInet, "10.0.1.5")},
       {{"en0", "10.0.0.5"}, {"en1", "10.0.1.5"}}},
      {"BSD: 44-byte IPv6 records between",
       bsd,
       {Bsd("en0", 28, kBsdInet6), Bsd("en0", 16, kBsdInet, "10.0.0.5"), Bsd("utun0", 28, kBsdInet6),
        Bsd("bridge0", 16, kBsdInet, "172.16.0.1")},
       {{"en0", "10.0.0.5"}, {"bridge0", "172.16.0.1"}}},
      {"BSD: an address length of 0 takes a sockaddr's room",
       bsd,
       {Bsd("gif0", 0, 0), Bsd("en0", 16, kBsdInet, "10.0.0.5")},
       {{"en0", "10.0.0.5"}}},
      {"BSD: an alias on one interface",
       bsd,
       {Bsd("en0", 16, kBsdInet, "10.0.0.5"), Bsd("en0", 28, kBsdInet6), Bsd("en0", 16, kBsdInet, "10.0.0.6")},
       {{"en0", "10.0.0.5"}, {"en0", "10.0.0.6"}}},
      {"BSD: a truncated last record",
       bsd,
       {Bsd("en0", 16, kBsdInet, "10.0.0.5"), Cut(Bsd("en1", 16, kBsdInet, "10.0.1.5"), 24)},
       {{"en0", "10.0.0.5"}}},
      {"BSD: a last record cut inside its long address",
       bsd,
       {Bsd("en0", 16, kBsdInet, "10.0.0.5"), Cut(Bsd("en0", 28, kBsdInet6), 40)},
       {{"en0", "10.0.0.5"}}},
      {"BSD: a last record cut before its address length",
       bsd,
       {Bsd("en0", 16, kBsdInet, "10.0.0.5"), Cut(Bsd("en1", 16, kBsdInet, "10.0.1.5"), 10)},
       {{"en0", "10.0.0.5"}}},
      {"Linux: fixed records",
       linux,
       {Linux("eth0", kLinuxInet, "10.99.0.1"), Linux("wlan0", kLinuxInet, "192.168.0.20")},
       {{"eth0", "10.99.0.1"}, {"wlan0", "192.168.0.20"}}},
      {"Linux: an alias and other families",
       linux,
       {Linux("eth0", kLinuxInet, "10.99.0.1"), Linux("eth0", kLinuxInet6), Linux("eth0", kLinuxInet, "10.99.0.3"),
        Linux("sit0", 0)},
       {{"eth0", "10.99.0.1"}, {"eth0", "10.99.0.3"}}},
      {"Linux: a truncated last record",
       linux,
       {Linux("eth0", kLinuxInet, "10.99.0.1"), Cut(Linux("eth1", kLinuxInet, "10.99.1.1"), 30)},
       {{"eth0", "10.99.0.1"}}},
      {"Linux: a 16-character name fills its field",
       linux,
       {Linux("abcdefghijklmnop", kLinuxInet, "10.1.2.3")},
       {{"abcdefghijklmnop", "10.1.2.3"}}},
      {"an empty list", bsd, {}, {}},
  };
  for (const Case &c : cases) {
    Bytes list;
    for (const Bytes &r : c.records) Append(list, r);
    EXPECT_EQ(Walk(list, c.layout), c.want) << c.what;
  }
}

TEST(InterfaceList, StopsWithTheFirstRefusal) {
  Bytes list = Bsd("en0", 16, kBsdInet, "10.0.0.5");
  Append(list, Bsd("en1", 16, kBsdInet, "10.0.1.5"));
  int calls = 0;
  auto refuse = [](const char *, uint32_t, void *user) {
    ++*static_cast<int *>(user);
    return int(ARTNET_ERR_NET);
  };
  EXPECT_EQ(ifconf_walk(list.data(), list.size(), {1, 0}, refuse, &calls), ARTNET_ERR_NET);
  EXPECT_EQ(calls, 1);
}

// Loopback is taken only where no running broadcast interface is: a
// computer with its network off still serves the programs on it.
TEST(InterfaceList, DefaultIsTheFirstRunningBroadcastInterfaceElseLoopback) {
  enum { kNo = 0, kYes = 1, kLoopback = 2 };
  struct Case {
    std::vector<int> kinds; // per record, in list order
    int want;               // index, -1: none
  } cases[] = {{{kYes, kYes}, 0},         {{kNo, kYes}, 1},           {{kNo, kNo, kYes}, 2},
               {{kNo, kNo}, -1},          {{}, -1},                   {{kLoopback, kYes}, 1},
               {{kNo, kLoopback}, 1},     {{kLoopback, kLoopback}, 0}, {{kLoopback, kNo, kYes}, 2}};
  for (const Case &c : cases) {
    std::vector<iface_s> list(c.kinds.size());
    for (size_t i = 0; i < list.size(); ++i) {
      list[i] = iface_s{};
      list[i].can_default = c.kinds[i] == kYes;
      list[i].loopback = c.kinds[i] == kLoopback;
      list[i].next = i + 1 < list.size() ? &list[i + 1] : nullptr;
    }
    iface_s *got = first_default_iface(list.empty() ? nullptr : list.data());
    EXPECT_EQ(got, c.want < 0 ? nullptr : &list[size_t(c.want)]) << ::testing::PrintToString(c.kinds);
  }
}

} // namespace
