#include "hypertree/junction_tree.h"

#include <algorithm>

#include "base/alloc.h"
#include "base/error.h"

IntVec shared_vertices(const IntVec &a, const IntVec &b) {
  IntVec s;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(s));
  return s;
}

namespace {

// The hyperedges with their vertices renumbered by their place among the
// vertices that some hyperedge holds. The tables by vertex below are indexed
// by these places, so that they take room for the vertices that were read,
// however large the nv of a header is. The renumbering keeps the order of
// the vertices, so it changes neither the order in which anything is taken
// nor which vertex is named first.
struct Renumbered {
  std::vector<int> vertex;    // by place: the vertex
  std::vector<IntVec> edges;  // the hyperedges, by place of their vertices
};

Renumbered renumber(int nv, const std::vector<IntVec> &edges) {
  Renumbered r;
  for (const IntVec &e : edges) r.vertex.insert(r.vertex.end(), e.begin(), e.end());
  std::sort(r.vertex.begin(), r.vertex.end());
  r.vertex.erase(std::unique(r.vertex.begin(), r.vertex.end()), r.vertex.end());
  ENSURE(CheckSite::none, r.vertex.empty() || (r.vertex[0] >= 0 && r.vertex.back() < nv));
  r.edges.reserve(edges.size());
  for (const IntVec &e : edges) {
    r.edges.emplace_back();
    for (int v : e)
      r.edges.back().push_back(
          (int)(std::lower_bound(r.vertex.begin(), r.vertex.end(), v) - r.vertex.begin()));
  }
  return r;
}

}  // namespace

bool build_junction_tree(int nv_bound, const std::vector<IntVec> &edges_read, JunctionTree &jt,
                         Cycle &cycle) {
  AllocScope scope("the junction tree");
  Renumbered r = renumber(nv_bound, edges_read);
  const std::vector<IntVec> &edges = r.edges;
  int nv = (int)r.vertex.size();
  int m = (int)edges.size();
  size_t maxsize = 0;
  std::vector<std::vector<int>> incident(nv);
  for (int e = 0; e < m; e++) {
    maxsize = std::max(maxsize, edges[e].size());
    for (int v : edges[e]) incident[v].push_back(e);
  }

  jt.order.clear();
  jt.parent.assign(m, -1);
  std::vector<int> seen(m, 0);  // by hyperedge: its vertices already seen
  std::vector<bool> taken(m, false);
  // By vertex: the position in order of the hyperedge that first held it.
  std::vector<int> seen_at(nv, -1);
  // Hyperedges by their count of seen vertices. An entry whose count has
  // grown since it was pushed is stale (a newer one stands higher up) and is
  // dropped when met; counts only grow. Bucket 0 starts with the hyperedges
  // in reverse so that the first one in file order is taken first.
  std::vector<std::vector<int>> bucket(maxsize + 1);
  for (int e = m - 1; e >= 0; e--) bucket[0].push_back(e);
  int top = 0;

  for (int pos = 0; pos < m; pos++) {
    int e = -1;
    while (e == -1) {
      auto &b = bucket[top];
      if (b.empty()) {
        top--;
        continue;
      }
      int f = b.back();
      b.pop_back();
      if (!taken[f] && seen[f] == top) e = f;
    }
    taken[e] = true;
    jt.order.push_back(e);

    // Its separator: the vertices that the hyperedges taken before it hold.
    // The one among them taken last is the candidate parent.
    IntVec shared;
    int latest = -1;
    for (int v : edges[e])
      if (seen_at[v] != -1) {
        shared.push_back(v);
        latest = std::max(latest, seen_at[v]);
      }
    if (!shared.empty()) {
      auto holds = [&](int f) {
        return std::includes(edges[f].begin(), edges[f].end(), shared.begin(), shared.end());
      };
      int p = jt.order[latest];
      if (!holds(p)) {
        // In this order the candidate always holds the separator of an
        // acyclic set; look at the others anyway, so that a parent found
        // here is never missed.
        p = -1;
        for (int f : incident[shared[0]])
          if (taken[f] && f != e && holds(f)) {
            p = f;
            break;
          }
      }
      if (p == -1) {
        cycle.edge = e;
        cycle.shared.clear();
        for (int v : shared) cycle.shared.push_back(r.vertex[v]);
        return false;
      }
      jt.parent[e] = p;
    }

    for (int v : edges[e]) {
      if (seen_at[v] != -1) continue;
      seen_at[v] = pos;
      for (int f : incident[v])
        if (!taken[f]) {
          seen[f]++;
          bucket[seen[f]].push_back(f);
          top = std::max(top, seen[f]);
        }
    }
  }
  return true;
}

bool running_intersection(int nv_bound, const std::vector<IntVec> &edges_read,
                          const std::vector<int> &parent, int &bad_vertex) {
  AllocScope scope("the junction tree");
  Renumbered r = renumber(nv_bound, edges_read);
  const std::vector<IntVec> &edges = r.edges;
  int nv = (int)r.vertex.size();
  // In a forest, d nodes are connected exactly when d-1 of its edges join
  // two of them. So first make sure that the parent links form a forest:
  // the walk up from every hyperedge ends at a root (state 2: known to).
  int m = (int)edges.size();
  std::vector<char> state(m, 0);
  std::vector<int> path;
  for (int e = 0; e < m; e++) {
    int x = e;
    while (x != -1 && state[x] == 0) {
      state[x] = 1;
      path.push_back(x);
      x = parent[x];
    }
    if (x != -1 && state[x] == 1) {
      bad_vertex = -1;
      return false;
    }
    for (int y : path) state[y] = 2;
    path.clear();
  }
  std::vector<int> holders(nv, 0), links(nv, 0);
  for (int e = 0; e < m; e++) {
    for (int v : edges[e]) holders[v]++;
    if (parent[e] != -1)
      for (int v : shared_vertices(edges[e], edges[parent[e]])) links[v]++;
  }
  for (int v = 0; v < nv; v++)
    if (holders[v] > 0 && links[v] != holders[v] - 1) {
      bad_vertex = r.vertex[v];
      return false;
    }
  return true;
}
