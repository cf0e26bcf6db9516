// A junction forest of the accepted maximal hyperedges, kept beside the
// hyperforest's record so that an offered hyperedge can be judged without
// running the Graham reduction over the whole hyperforest.
//
// Why this is exact: the reduction of the hyperforest F plus an offered h
// takes leaves until none is left or all of h's vertices but one are taken.
// Whether h is accepted, and, when it is refused, how many leaves were taken,
// do not depend on the order in which leaves are taken: the reduction
// always ends in the same irreducible rest (the core). A refused test takes
// N - (c - 1) - r leaves, where N is the number of vertices in F or h, c the
// number of connected components of F with h, and r the number of vertices
// of the core: every other vertex is taken, except one per component that
// is reduced to nothing. h is accepted exactly when the core is empty.
//
// The core is found on a small part of the forest: in each component that
// h touches in two or more vertices, the cliques on the paths from the
// highest clique holding each of those vertices up to where the paths meet;
// everything else of the component reduces into that part. With k = 1 the
// core of a refused edge is the tree path between its ends, so its length
// is all that is needed.
//
// An accepted test depends on the order of the leaves (it stops as soon as
// all but one of h's vertices are taken), so the caller runs the exact
// reduction for it.
#pragma once

#include <stdint.h>

#include <vector>

#include "std/int_vec.h"

struct ForestVerdict {
  bool accept;
  int64_t leaves;  // the leaves a refused test takes
};

// Forgets every hyperedge (an empty hyperforest of nv vertices).
void forest_reset(int nv, int k);
// Judges the offered maximal hyperedge hv (ascending) against the forest.
ForestVerdict forest_judge(const IntVec &hv);
// Adds hv, which the last forest_judge accepted, as node forest_size().
void forest_attach(const IntVec &hv);

// The accepted hyperedges as nodes 0, 1, ... in the order of acceptance.
int forest_size();
// Node j's vertices, ascending (k+1 of them).
const int *forest_node_verts(int j);
// The nodes that hold vertex v.
const std::vector<int> &forest_vertex_nodes(int v);
