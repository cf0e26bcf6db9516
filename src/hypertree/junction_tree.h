// The junction tree of a set of hyperedges (a forest of them when the set is
// not connected), found without any reduction:
// the hyperedges are taken in maximum cardinality order (next the one with
// the most vertices already seen), and each is hung below a hyperedge taken
// before it that holds every vertex it shares with those before it. The set
// is acyclic exactly when every hyperedge finds one; the running
// intersection property of the result is then checked on its own.
#pragma once

#include <vector>

#include "base/int_vec.h"

struct JunctionTree {
  std::vector<int> order;   // the hyperedges in the order they were taken
  std::vector<int> parent;  // by hyperedge: the one it hangs below, -1 for a root
};

// What stops a set from having a junction tree.
struct Cycle {
  int edge = -1;  // the hyperedge that closes a cycle
  IntVec shared;  // its vertices that the hyperedges taken before it hold
};

// edges: ascending vertex lists of vertices 0..nv-1, no two equal. Returns
// false, with the reason in cycle, when they are not acyclic. Both functions
// take memory for the vertices the hyperedges hold, not for all nv.
bool build_junction_tree(int nv, const std::vector<IntVec> &edges, JunctionTree &jt, Cycle &cycle);

// Whether, for every vertex, the hyperedges that hold it form one connected
// part of the forest; if not, bad_vertex is the first vertex that breaks it.
bool running_intersection(int nv, const std::vector<IntVec> &edges, const std::vector<int> &parent,
                          int &bad_vertex);

// The vertices two ascending lists share.
IntVec shared_vertices(const IntVec &a, const IntVec &b);
