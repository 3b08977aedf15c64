// Test support: a network that comes late, refuses or changes, made on this
// namespace's own interface an0 (never anywhere else: the test's main has
// checked the namespace). The destructor puts the namespace's addresses and
// routes back as scripts/netns-run made them.
#pragma once

#include <string>
#include <vector>

namespace beamtest {

class NetworkChange {
public:
  NetworkChange() = default;
  ~NetworkChange();
  NetworkChange(const NetworkChange &) = delete;
  NetworkChange &operator=(const NetworkChange &) = delete;

  // an0 holds exactly these addresses (/24, the namespace's broadcast), or none.
  void SetAddresses(const std::vector<std::string> &addresses);
  // The routes to the subnet and to its broadcast go: every send from an0's
  // addresses is refused with "Network is unreachable".
  void RemoveRoutes();
  // Both addresses back, and with them the routes.
  void Restore();
};

} // namespace beamtest
