// How many ArtDmx and ArtSync datagrams this process has handed to the
// network: the stand-in cannot see inside a plug-in, so it counts at the
// socket call.
#pragma once

#include <cstdint>

namespace corvala {

// Always 0 where the count is not available (see HasDmxSendCount).
uint64_t DmxDatagramsSent();
uint64_t SyncDatagramsSent();
bool HasDmxSendCount();

} // namespace corvala
