// The core of a part on plain vertex lists, for any number of vertices: the
// reduction as it is defined, one leaf at a time. Every other way of finding
// the core must give the same size; this one is their reference.
#pragma once

#include <stdint.h>

#include <vector>

#include "base/int_vec.h"

namespace general {

// Lists and counts of one reduction, kept between calls; count has an entry
// per vertex, all zero between calls.
struct Scratch {
  std::vector<int> flat, len, vs, count;
  void reset(int nv) { count.assign(nv, 0); }
};

// The number of vertices left when the hyperedges of the given nodes
// (node_verts: every node's clique_size ascending vertices) and the offered
// hyperedge's shared vertices (in any order) are reduced as far as they go:
// a vertex in one hyperedge only is taken out of it, and a hyperedge that
// is left with one vertex, or inside another, is dropped.
int64_t core_size(const std::vector<int> &nodes, const int *node_verts, int clique_size,
                  const IntVec &shared, Scratch &scratch);

}  // namespace general
