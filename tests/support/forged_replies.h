// Test support: ArtPollReplies from any source address of the namespace's
// subnet, sent from a raw socket in the peer namespace (the IP header is
// written here), so that one plain peer looks like a crowd of nodes. Only
// ever sent to an address of this namespace.
#pragma once

#include <cstdint>
#include <string>

namespace beamtest {

class ForgedReplies {
public:
  ForgedReplies();
  ~ForgedReplies();
  ForgedReplies(const ForgedReplies &) = delete;
  ForgedReplies &operator=(const ForgedReplies &) = delete;

  bool Opened() const { return mFd >= 0; }
  // One reply from `from` (network order) to `to`, an address of this
  // namespace: page bindIndex with one output port on universe bindIndex & 15.
  void Send(uint32_t from, uint8_t bindIndex, const std::string &to);

private:
  int mFd = -1;
};

} // namespace beamtest
