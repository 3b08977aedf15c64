// What the plug-ins ask of the system, counted: the program exports these
// functions, so a plug-in loaded into it calls them instead of the C
// library's, which then does the work.
#pragma once

namespace recoverytest {

struct SystemCalls {
  int sockets = 0;        // socket(): every build opens one, every interface query too
  int interfaceLists = 0; // getifaddrs(), the other way to read the interface list
  int sends = 0;          // sendto(), refused ones included
  int waits = 0;          // ppoll() or epoll_wait(): a look at the sockets
  int reads = 0;          // recvfrom() and recvmmsg()
};

SystemCalls &Calls();

} // namespace recoverytest
