// The core of a part read as positions: each node's vertices as their places
// 0..size-1 in its ascending list, and what it shares with its parent as bits
// by those places, so that a part is judged whatever the number of vertices.
#pragma once

#include <stdint.h>

#include <vector>

#include "base/int_vec.h"

namespace positions {

// Cliques of at most this many vertices, so that the sets of places that a
// node's children share with it fit as bits of one word.
constexpr int kMaxClique = 6;

// What a part read as positions reads of a node, by place: its vertices as
// bytes, the i-th in byte i (the vertices are below 256); its link to its
// parent, whose low byte holds the places of the parent's vertices that the
// node shares, the next byte the node's own places that its parent lacks,
// and the high half the node's and the parent's places of what they share,
// as the carry table indexes them; and the parent's place in the part's
// preorder (-1 at the root). One record, so that reading a node takes one
// base address.
struct PlaceLink {
  uint64_t bytes;
  uint32_t link;
  int32_t up;
};

// The link of a node (size ascending vertices below 256) to its parent's
// (null at a root) at the place up.
PlaceLink place_link(const int *node, const int *parent, int size, int up);

// A set of the places of what a node shares with its parent, carried from
// the node's places to the parent's: carry[((own << size) | parent's) << size
// | x] for x among own, the places of the shared vertices in the node and in
// the parent. They come in the same order in both ascending lists, so the
// j-th of own goes to the j-th of the parent's.
std::vector<uint8_t> carry_table(int size);

// What a node's children in the part hand it, by place; zero between two
// judgements (each judgement clears what it reads).
struct Children {
  uint64_t sets;   // the set of the sets of places the children share with it
  uint16_t acc;    // their union, and above it what two or more of them share
  uint8_t deeper;  // what they share that lies in a node below them too
};

// One component's part, by place: the places in_part (PW words of bits),
// the deepest of which, deepest, is its root.
struct Part {
  const PlaceLink *links;  // the component's links, by place
  const uint64_t *in_part;
  int deepest;
};

// The number of vertices of the core of the part with the offered
// hyperedge's vertices shared (those in the part's component) when, as in
// most judgements, no node of it is to be dropped after the first leaves
// are taken; false when one may be, and the part must be judged otherwise.
// child has a cleared entry for every place (64 * PW of them). Defined for
// PW = 3 and 4, cliques of 3 to kMaxClique vertices.
template <int PW>
bool core_size(const Part &part, const IntVec &shared, int clique_size, const uint8_t *carry,
               Children *child, int64_t &r);

}  // namespace positions
