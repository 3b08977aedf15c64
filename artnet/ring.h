// The join ring: nodes on one interface address linked through `peer` in a
// circle (a lone node has no peer), so that they share one pair of sockets,
// since a unicast datagram reaches only one socket of a port.
//
// Who owns the sockets: exactly one node of a ring is its master. The
// master's start opens the sockets and every node of the ring holds copies of
// both descriptors and of the receive buffer that goes with them. A node
// joins only while it holds no socket of its own; the ring it joins may run,
// and then the newcomers take its sockets. A stopping master hands the
// sockets to a running node of the rest; only the last running node closes
// them, and the rest becomes a ring in standby whose master opens new ones at
// its start. artnet_read walks the ring, so none of its nodes is stopped,
// destroyed or joined while one runs (`reading`).
#pragma once

#include "artnet/private.h"

// Calls fn on each node of n's ring but n.
template <typename Fn> void ring_for_each_other(artnet_node_s *n, Fn fn) {
  for (artnet_node_s *p = n->peer; p && p != n; p = p->peer) fn(p);
}

// Calls fn on n, then on each other node of its ring.
template <typename Fn> void ring_for_each(artnet_node_s *n, Fn fn) {
  fn(n);
  ring_for_each_other(n, fn);
}

// The first node of n's ring, n itself first, for which pred holds; or null.
template <typename Pred> artnet_node_s *ring_find(artnet_node_s *n, Pred pred) {
  if (pred(n)) return n;
  for (artnet_node_s *p = n->peer; p && p != n; p = p->peer)
    if (pred(p)) return p;
  return nullptr;
}

// Links other's ring into n's. With a running owner in n's ring the
// newcomers share its sockets; otherwise n becomes the master of the whole.
inline void ring_join(artnet_node_s *n, artnet_node_s *other, artnet_node_s *owner) {
  if (ring_find(n, [&](const artnet_node_s *p) { return p == other; })) return;
  if (owner) {
    ring_for_each(other, [&](artnet_node_s *p) {
      p->master = 0;
      p->sd = owner->sd;
      p->own_sd = owner->own_sd;
      p->received = owner->received;
    });
  }
  // One node list for the ring: every reply reaches each of its nodes.
  ring_for_each(other, [&](artnet_node_s *p) {
    if (p->node_list == n->node_list) return;
    release_node_list(p->node_list);
    retain_node_list(n->node_list);
    p->node_list = n->node_list;
  });
  artnet_node_s *old_peer = n->peer;
  n->peer = other;
  artnet_node_s *last = other;
  while (last->peer && last->peer != other) last = last->peer;
  last->peer = old_peer ? old_peer : n;
  if (!owner) {
    ring_for_each_other(n, [](artnet_node_s *p) { p->master = 0; });
    n->master = 1;
  }
}

// Takes n out of its ring; n is a lone master afterwards. True when n owned
// the sockets and no running node of the rest took them over: n closes them.
// With none left running the rest holds no sockets.
inline bool ring_leave(artnet_node_s *n) {
  artnet_node_s *rest = n->peer;
  n->peer = nullptr;
  const bool was_master = n->master != 0;
  n->master = 1;
  if (rest == nullptr || rest == n) return was_master;

  artnet_node_s *prev = rest;
  while (prev->peer != n && prev->peer && prev->peer != rest) prev = prev->peer;
  if (prev->peer == n) prev->peer = rest;
  if (rest->peer == rest) rest->peer = nullptr; // a ring of one is no ring
  if (!was_master) return false;

  artnet_node_s *heir = ring_find(rest, [](const artnet_node_s *p) { return p->mode == ARTNET_MODE_ON; });
  artnet_node_s *owner = heir ? heir : rest;
  ring_for_each(rest, [&](artnet_node_s *p) {
    p->master = p == owner;
    if (!heir) {
      p->sd = p->own_sd = -1;
      p->received = nullptr;
    }
  });
  return heir == nullptr;
}
