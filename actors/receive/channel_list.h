// The channels input: text such as "10-12,15,17" to a list of DMX channels.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kMaxChannel = 512;

// Channels 1..512 in ascending order without duplicates. Numbers and ranges
// are separated by TAB, space or comma; any other character ends the text
// there, dropping what was not yet complete.
std::vector<uint32_t> ParseChannelList(const char *inText);
