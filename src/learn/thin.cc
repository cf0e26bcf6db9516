#include "learn/thin.h"

#include <algorithm>
#include <map>

#include "base/error.h"

namespace {

bool adjacent(const std::vector<IntVec> &adj, int x, int y) {
  return std::binary_search(adj[x].begin(), adj[x].end(), y);
}

void erase_from(IntVec &list, int v) {
  auto it = std::lower_bound(list.begin(), list.end(), v);
  if (it != list.end() && *it == v) list.erase(it);
}

IntVec without(const IntVec &set, int v) {
  IntVec out;
  for (int x : set)
    if (x != v) out.push_back(x);
  return out;
}

// The gain of deleting uv, or false when the graph would not stay chordal.
bool deletion_gain(const std::vector<IntVec> &adj, int u, int v, const SetScore &f, double &gain) {
  IntVec common;
  std::set_intersection(adj[u].begin(), adj[u].end(), adj[v].begin(), adj[v].end(),
                        std::back_inserter(common));
  for (size_t i = 0; i < common.size(); i++)
    for (size_t j = i + 1; j < common.size(); j++)
      if (!adjacent(adj, common[i], common[j])) return false;
  IntVec c = common;
  c.insert(std::upper_bound(c.begin(), c.end(), u), u);
  c.insert(std::upper_bound(c.begin(), c.end(), v), v);
  gain = f(without(c, v)) + f(without(c, u)) - f(common) - f(c);
  return true;
}

}  // namespace

std::vector<IntVec> graph_of(int nv, const std::vector<IntVec> &edges) {
  std::vector<IntVec> adj(nv);
  for (const IntVec &e : edges)
    for (int a : e)
      for (int b : e)
        if (a != b) adj[a].push_back(b);
  for (IntVec &l : adj) {
    std::sort(l.begin(), l.end());
    l.erase(std::unique(l.begin(), l.end()), l.end());
  }
  return adj;
}

std::vector<IntVec> maximal_cliques(const std::vector<IntVec> &adj) {
  // Maximum cardinality search: next the vertex with the most numbered
  // neighbours (ties: the lowest). Each vertex with its numbered neighbours
  // is a clique of a chordal graph, and it is a maximal one exactly when the
  // next vertex has no more numbered neighbours than it has (or it is the
  // last).
  const int nv = (int)adj.size();
  std::vector<int> label(nv, 0);
  std::vector<bool> done(nv, false);
  std::vector<IntVec> cliques;
  IntVec current;
  int current_label = -1;
  for (int step = 0; step < nv; step++) {
    int best = -1;
    for (int x = 0; x < nv; x++)
      if (!done[x] && (best < 0 || label[x] > label[best])) best = x;
    if (step > 0 && label[best] <= current_label && current.size() >= 2) cliques.push_back(current);
    current.clear();
    for (int y : adj[best])
      if (done[y]) current.push_back(y);
    current.push_back(best);
    std::sort(current.begin(), current.end());
    current_label = label[best];
    done[best] = true;
    for (int y : adj[best])
      if (!done[y]) label[y]++;
  }
  if (current.size() >= 2) cliques.push_back(current);
  std::sort(cliques.begin(), cliques.end());
  return cliques;
}

std::vector<IntVec> thin_hyperforest(int nv, const std::vector<IntVec> &edges, const SetScore &f,
                                     double tol, int &deleted) {
  std::vector<IntVec> adj = graph_of(nv, edges);
  // The gain of every deletable edge, kept up to date: deleting uv changes
  // the common neighbours of the edges at u or v only, and whether those of
  // an edge are pairwise adjacent only for edges inside K, the common
  // neighbours of u and v.
  std::map<std::pair<int, int>, double> gain;
  auto update = [&](int a, int b) {
    if (a > b) std::swap(a, b);
    double g;
    if (adjacent(adj, a, b) && deletion_gain(adj, a, b, f, g))
      gain[{a, b}] = g;
    else
      gain.erase({a, b});
  };
  for (int u = 0; u < nv; u++)
    for (int v : adj[u])
      if (u < v) update(u, v);
  deleted = 0;
  for (;;) {
    auto best = gain.end();
    for (auto it = gain.begin(); it != gain.end(); ++it)
      if (best == gain.end() || it->second > best->second) best = it;
    if (best == gain.end() || !(best->second > tol)) break;
    const int u = best->first.first, v = best->first.second;
    IntVec common;
    std::set_intersection(adj[u].begin(), adj[u].end(), adj[v].begin(), adj[v].end(),
                          std::back_inserter(common));
    erase_from(adj[u], v);
    erase_from(adj[v], u);
    gain.erase(best);
    deleted++;
    for (int x : IntVec(adj[u])) update(u, x);
    for (int x : IntVec(adj[v])) update(v, x);
    for (size_t i = 0; i < common.size(); i++)
      for (size_t j = i + 1; j < common.size(); j++) update(common[i], common[j]);
  }
  return maximal_cliques(adj);
}
