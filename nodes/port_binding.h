// An actor instance's hold on a port of a shared node, the same for both
// actors: given back, claimed anew through the node upkeep (a failure that
// repeats itself reported once) and shown in the four status outputs.
#pragma once

#include "host/corvala.h"
#include "nodes/artnet_node.h"
#include "nodes/node_upkeep.h"

#include <cstdint>

// The head of each actor's record: what the binding keeps.
struct CPortBinding : PluginInfoHead {
  bool mNeedsRebuild;       // an input changed: bind anew at the next chance
  CArtNetPort *mArtNetPort; // claimed from sArtNetManager; null while unbound
  CNodeUpkeep mUpkeep;      // retries a failed binding, follows the interface
};

// What differs between the actors: the node type they ask for, the module
// name of their assertion reports and the numbers of their status outputs.
struct CBindingKind {
  CArtNetNode::Type mNodeType;
  const char *mModule;
  uint16_t mOutOn; // active or ready
  uint16_t mOutIntfAddr;
  uint16_t mOutSubnet;
  uint16_t mOutUniverse;
};

// Gives the port back and empties the intf_addr output; the on output keeps
// its value until the next binding. Nothing more without a port.
void ReleasePort(CorvalaParameters *ip, const CBindingKind &inKind, CPortBinding &ioBinding);

// Binds anew and shows the outcome, inUniverse's sub-net and universe
// included: gives the port back, then claims one for the interface address
// text (empty: the first usable interface), the Port-Address and the node
// name (empty: the type's default names); unbound when no node could be
// built or shared. After an input change the upkeep starts over; a retry
// that failed again sets no output, as they already say so.
void RebuildPort(CorvalaParameters *ip, const CBindingKind &inKind, CPortBinding &ioBinding, const char *inIntfAddr,
                 uint16_t inUniverse, const char *inNodeName);
