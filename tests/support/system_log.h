// What the plug-in's engine wrote to the system log while this test ran.
#pragma once

#include <string>
#include <vector>

namespace recvtest {

std::vector<std::string> &SystemLog();

} // namespace recvtest
