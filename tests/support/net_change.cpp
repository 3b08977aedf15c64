/*
 * Changes an0's addresses and routes by running ip commands through the shell, and expects each
 * one to exit with 0. The destructor gives back both of the namespace's addresses, which brings
 * back their subnet routes.
 */
#include "net_change.h"

#include "netns.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace beamtest {
namespace {

void Run(const std::string &command) {
  // Only ever the test interface of the private namespace.
  if (!Ns().veth) {
    ADD_FAILURE() << "network changes need the namespace pair";
    return;
  }
  int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
}

} // namespace

NetworkChange::~NetworkChange() { Restore(); }

void NetworkChange::SetAddresses(const std::vector<std::string> &addresses) {
  // The flush comes first so that only the listed addresses remain. An empty list leaves none.
  Run("ip -4 addr flush dev an0");
  for (const std::string &address : addresses) Run("ip addr add " + address + "/24 brd " + Ns().bcast + " dev an0");
}

void NetworkChange::RemoveRoutes() {
  const std::string subnet = Ns().bcast.substr(0, Ns().bcast.rfind('.')) + ".0/24";
  Run("ip route del " + subnet + " dev an0");
  Run("ip route del broadcast " + Ns().bcast + " dev an0 table local");
}

void NetworkChange::Restore() { SetAddresses({Ns().addr, Ns().addr2}); }

} // namespace beamtest
