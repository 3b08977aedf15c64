// The engine node that corvala scan and record listen with: a controller on
// the interface asked for (none: the engine's choice), whose start sends the
// first poll, with the engine's reports shown as the tool's errors while it
// runs.
#pragma once

#include "artnet/artnet.h"

#include <functional>
#include <optional>
#include <string>

namespace corvala {

// An error sink for the engine (artnet_set_error_sink): each report as the
// tool's error.
void PrintEngineError(const char *message, void *);

// inSetUp gives the node what the command needs before the start (its
// handlers) and says whether all of it took. Null, after "cannot listen for
// Art-Net" (on the interface asked for), when the node cannot be made, set
// up or started.
artnet_node StartListener(const std::optional<std::string> &inIntf, const std::function<bool(artnet_node)> &inSetUp);
// Destroys the node and stops showing the engine's reports.
void StopListener(artnet_node inNode);

} // namespace corvala
