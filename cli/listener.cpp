/*
 * Builds and tears down the engine node that listening commands use. The engine's error sink is
 * installed before the node is made, so that failures while making or starting it are printed, and
 * it is removed again whenever the node is destroyed.
 */
#include "cli/listener.h"

#include "cli/report.h"

namespace corvala {

void PrintEngineError(const char *message, void *) { PrintError(message); }

artnet_node StartListener(const std::optional<std::string> &inIntf, const std::function<bool(artnet_node)> &inSetUp) {
  artnet_set_error_sink(&PrintEngineError, nullptr);
  artnet_node node = artnet_new(inIntf ? inIntf->c_str() : nullptr, 0);
  // The order matters: the node type is set before inSetUp sees the node, and the start comes
  // last. Short-circuiting stops at the first failure.
  if (node == nullptr || artnet_set_node_type(node, ARTNET_TYPE_SERVER) != ARTNET_OK || !inSetUp(node) ||
      artnet_start(node) != ARTNET_OK) {
    if (node) artnet_destroy(node);
    // The sink is removed on failure as well, so no later engine report is printed for a node that
    // is gone.
    artnet_set_error_sink(nullptr, nullptr);
    PrintError(inIntf ? "cannot listen for Art-Net on " + *inIntf : "cannot listen for Art-Net");
    return nullptr;
  }
  return node;
}

void StopListener(artnet_node inNode) {
  artnet_destroy(inNode);
  artnet_set_error_sink(nullptr, nullptr);
}

} // namespace corvala
