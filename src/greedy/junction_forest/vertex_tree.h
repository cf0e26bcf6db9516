// With k = 1 the hyperforest is a forest of edges, and the core of a
// refused edge is the tree path between its ends: each component is kept
// as a rooted tree of its vertices, so that the path's length is all a
// judgement needs.
#pragma once

#include <stdint.h>

#include <vector>

#include "base/marker.h"

class ForestLayout;

class VertexTree {
 public:
  void reset(int nv);
  // The number of vertices on the tree path from u to v, both in one
  // component.
  int64_t path_vertices(int u, int v) const;
  // Hangs the side of loose below anchor, rerooted at loose, after the edge
  // between them has joined the layout; anchor is -1 when the edge starts a
  // component. Only that side is walked, and it is the smaller one, so a
  // vertex moves at most log2(nv) times in a run.
  void hang(int loose, int anchor, const ForestLayout &layout);

 private:
  std::vector<int> parent_, depth_;  // by vertex; -1 at a root
  Marker seen_;                      // vertices, while a side is walked
  std::vector<int> queue_;
};
