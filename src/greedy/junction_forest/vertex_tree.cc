#include "greedy/junction_forest/vertex_tree.h"

#include <utility>

#include "greedy/junction_forest/layout.h"

void VertexTree::reset(int nv) {
  parent_.assign(nv, -1);
  depth_.assign(nv, 0);
  seen_.assign(nv);
  queue_.clear();
}

int64_t VertexTree::path_vertices(int u, int v) const {
  int64_t r = 1;
  for (int a = u, b = v; a != b; r++) {
    if (depth_[a] < depth_[b]) std::swap(a, b);
    a = parent_[a];
  }
  return r;
}

void VertexTree::hang(int loose, int anchor, const ForestLayout &layout) {
  seen_.new_round();
  queue_.clear();
  if (anchor >= 0) seen_.mark(anchor);  // the walk stays on loose's side
  seen_.mark(loose);
  parent_[loose] = anchor;
  depth_[loose] = anchor < 0 ? 0 : depth_[anchor] + 1;
  queue_.push_back(loose);
  for (size_t q = 0; q < queue_.size(); q++) {
    int x = queue_[q];
    for (int e : layout.vertex_nodes(x)) {
      const int *p = layout.node_verts(e);
      int y = p[0] == x ? p[1] : p[0];
      if (seen_.marked(y)) continue;
      seen_.mark(y);
      parent_[y] = x;
      depth_[y] = depth_[x] + 1;
      queue_.push_back(y);
    }
  }
}
