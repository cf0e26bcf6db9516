#include "greedy/junction_forest/core_general.h"

#include <algorithm>

namespace general {

int64_t core_size(const std::vector<int> &nodes, const int *node_verts, int clique_size,
                  const IntVec &unsorted, Scratch &scratch) {
  IntVec shared = unsorted;
  std::sort(shared.begin(), shared.end());
  // Hyperedge e holds flat[e*clique_size .. e*clique_size + len[e]), ascending.
  std::vector<int> &flat = scratch.flat, &len = scratch.len, &vs = scratch.vs;
  std::vector<int> &vert_count = scratch.count;
  size_t ne = nodes.size() + 1;
  flat.resize(ne * clique_size);
  len.assign(ne, clique_size);
  for (size_t e = 0; e < nodes.size(); e++) {
    const int *p = node_verts + (size_t)nodes[e] * clique_size;
    std::copy(p, p + clique_size, &flat[e * clique_size]);
  }
  std::copy(shared.begin(), shared.end(), &flat[nodes.size() * clique_size]);
  len[nodes.size()] = (int)shared.size();
  vs.clear();
  for (size_t e = 0; e < ne; e++)
    for (int i = 0; i < len[e]; i++) {
      int v = flat[e * clique_size + i];
      if (vert_count[v]++ == 0) vs.push_back(v);
    }
  auto holds = [&](size_t e, int v) {
    const int *p = &flat[e * clique_size];
    return std::binary_search(p, p + len[e], v);
  };
  auto inside = [&](size_t a, size_t b) {
    const int *pa = &flat[a * clique_size], *pb = &flat[b * clique_size];
    return std::includes(pb, pb + len[b], pa, pa + len[a]);
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (int v : vs) {
      if (vert_count[v] != 1) continue;
      size_t e = 0;
      while (len[e] == 0 || !holds(e, v)) e++;
      int *p = &flat[e * clique_size];
      int *at = std::lower_bound(p, p + len[e], v);
      std::copy(at + 1, p + len[e], at);
      len[e]--;
      vert_count[v] = 0;
      bool drop = len[e] < 2;
      for (size_t f = 0; f < ne && !drop; f++)
        if (f != e && len[f] > 0 && inside(e, f)) drop = true;
      if (drop) {
        for (int i = 0; i < len[e]; i++) vert_count[p[i]]--;
        len[e] = 0;
      }
      changed = true;
    }
  }
  int64_t r = 0;
  for (int v : vs) {
    if (vert_count[v] > 0) r++;
    vert_count[v] = 0;
  }
  return r;
}

}  // namespace general
