// The channels input and the channel outputs: one integer output per listed
// channel, set from the port's frame whenever a new one has arrived.
#pragma once

#include "actors/receive/actor.h"

// A new channels value: parse it, install the list, match the outputs to it.
void ChangeChannelList(CorvalaParameters *ip, PluginInfo *info, const Value *inNewValue);

// Adds, removes and renames channel outputs so that there is one per entry.
void MatchChannelOutputs(CorvalaParameters *ip, PluginInfo *info);

// Sets every channel output and fires data_rcv when the port holds a frame
// not shown yet.
void ShowNewDMXData(CorvalaParameters *ip, PluginInfo *info);

// While the port's source syncs its frames, data_rcv is named "data_rcv
// (sync)"; the name changes back when it stops or the node goes.
void ShowSyncMode(CorvalaParameters *ip, PluginInfo *info);
