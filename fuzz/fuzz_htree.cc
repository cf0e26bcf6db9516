// Fuzzes the companion programs' htree loader and, on every file it
// accepts, the junction tree: its verdict must agree with a Graham
// reduction done here from scratch; a tree it builds must be a forest over
// the hyperedges whose order takes every parent before its children and
// must pass the running intersection check; a cycle it reports must name a
// hyperedge and vertices of it. checked_junction_tree must give the same
// verdict, and refuse an acyclic set exactly when a hyperedge lies inside
// another (found here by comparing every pair), a cycle or such a
// hyperedge as an Error of the kind the rules ask for.
//
// Input: byte 0 chooses the rules (bit 0: an hseed, at most nv-k
// hyperedges, else an htree of exactly nv-k; bit 1: the header must match
// nv = 6, k = 2, else it is taken as written; bit 2: a hyperforest, 0 to nv
// hyperedges of 1 to k+1 vertices, whatever bit 0 says); the rest is the
// file.
#include <algorithm>
#include <map>
#include <vector>

#include "formats/htree_file.h"
#include "fuzz/harness.h"
#include "hypertree/junction_tree.h"

namespace {

// Whether the hyperedges are acyclic, by the Graham reduction: drop a
// vertex that one hyperedge alone holds, and a hyperedge that another one
// contains, until neither applies; acyclic when at most one is left.
bool acyclic_by_reduction(const std::vector<IntVec> &edges) {
  std::vector<std::vector<int>> e;
  for (const IntVec &x : edges) e.emplace_back(x.begin(), x.end());
  for (bool changed = true; changed;) {
    changed = false;
    std::map<int, int> holders;
    for (auto &x : e)
      for (int v : x) holders[v]++;
    for (auto &x : e) {
      auto end = std::remove_if(x.begin(), x.end(), [&](int v) { return holders[v] == 1; });
      if (end != x.end()) changed = true;
      x.erase(end, x.end());
    }
    for (size_t i = 0; i < e.size(); i++)
      for (size_t j = 0; j < e.size(); j++)
        if (i != j && std::includes(e[j].begin(), e[j].end(), e[i].begin(), e[i].end())) {
          e.erase(e.begin() + i);
          changed = true;
          i = e.size();
          break;
        }
  }
  return e.size() <= 1;
}

void check_tree(const HtreeFile &t, const JunctionTree &jt) {
  const int m = (int)t.edges.size();
  if ((int)jt.order.size() != m || (int)jt.parent.size() != m) abort();
  std::vector<int> pos(m, -1);
  for (int i = 0; i < m; i++) {
    int e = jt.order[i];
    if (e < 0 || e >= m || pos[e] != -1) abort();
    pos[e] = i;
  }
  // A parent comes before its child in the order, so the links cannot
  // close a loop: the parent array is a forest over the hyperedges.
  for (int e = 0; e < m; e++) {
    int p = jt.parent[e];
    if (p < -1 || p >= m || (p >= 0 && pos[p] >= pos[e])) abort();
  }
  int bad_vertex = 0;
  if (!running_intersection(t.nv, t.edges, jt.parent, bad_vertex)) abort();
}

// Whether a hyperedge lies inside another, by every pair.
bool nested(const std::vector<IntVec> &edges) {
  for (size_t i = 0; i < edges.size(); i++)
    for (size_t j = 0; j < edges.size(); j++)
      if (i != j &&
          std::includes(edges[j].begin(), edges[j].end(), edges[i].begin(), edges[i].end()))
        return true;
  return false;
}

void check_cycle(const HtreeFile &t, const Cycle &c) {
  if (c.edge < 0 || c.edge >= (int)t.edges.size() || c.shared.empty()) abort();
  const IntVec &e = t.edges[c.edge];
  if (!std::is_sorted(c.shared.begin(), c.shared.end()) ||
      !std::includes(e.begin(), e.end(), c.shared.begin(), c.shared.end()))
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static MemFile file("htree");
  if (size < 1) return 0;
  HtreeRules rules;
  rules.full = !(data[0] & 1);
  if (data[0] & 2) rules.nv = 6, rules.k = 2;
  rules.forest = data[0] & 4;
  const std::string &name = file.write(data + 1, size - 1);
  (void)run_guarded([&]() -> Status {
    HtreeFile t;
    TRY(read_htree_file(name, rules, t));
    // What the loader promises: the header's counts, sorted and distinct
    // vertex lists of k+1 vertices (1 to k+1 in a hyperforest) in range,
    // and no vertex set twice.
    if ((int)t.edges.size() != t.n || t.written.size() != t.edges.size() ||
        t.line.size() != t.edges.size())
      abort();
    if (rules.forest ? t.n > t.nv || t.k > t.nv
        : rules.full ? t.n != t.nv - t.k
                     : t.n > std::max(t.nv - t.k, 0))
      abort();
    for (const IntVec &e : t.edges) {
      if (rules.forest ? e.empty() || (int)e.size() > t.k + 1 : (int)e.size() != t.k + 1) abort();
      for (size_t i = 0; i < e.size(); i++)
        if (e[i] < 0 || e[i] >= t.nv || (i > 0 && e[i - 1] >= e[i])) abort();
    }
    std::vector<IntVec> sorted = t.edges;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) abort();

    JunctionTree jt;
    Cycle cycle;
    const bool tree = build_junction_tree(t.nv, t.edges, jt, cycle);
    if (tree != acyclic_by_reduction(t.edges)) abort();
    if (tree)
      check_tree(t, jt);
    else
      check_cycle(t, cycle);
    JunctionTree checked;
    Status verdict = checked_junction_tree(t, rules, checked);
    if (verdict.ok() != (tree && !nested(t.edges))) abort();
    if (tree && (checked.order != jt.order || checked.parent != jt.parent)) abort();
    if (!verdict.ok() && (verdict.error().kind != rules.invalid || verdict.error().what.empty()))
      abort();
    return Status();
  });
  return 0;
}
