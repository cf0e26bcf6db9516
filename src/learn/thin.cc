#include "learn/thin.h"

#include <algorithm>
#include <map>
#include <queue>

#include "hypertree/junction_tree.h"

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

namespace {

// The deletion rounds of thin_hyperforest on a graph.
int delete_edges(std::vector<IntVec> &adj, const SetScore &f, double tol);
// The addition rounds of stepwise_hyperforest on a graph.
int add_edges(std::vector<IntVec> &adj, int k, const SetScore &f, double tol);

}  // namespace

std::vector<IntVec> thin_hyperforest(int nv, const std::vector<IntVec> &edges, const SetScore &f,
                                     double tol, int &deleted) {
  std::vector<IntVec> adj = graph_of(nv, edges);
  deleted = delete_edges(adj, f, tol);
  return maximal_cliques(adj);
}

std::vector<IntVec> stepwise_hyperforest(int nv, int k, const std::vector<IntVec> &edges,
                                         const SetScore &f, double tol) {
  std::vector<IntVec> adj = graph_of(nv, edges);
  for (int round = 0; round < 50; round++) {
    const int added = add_edges(adj, k, f, tol);
    const int deleted = delete_edges(adj, f, tol);
    if (added == 0 && deleted == 0) break;
  }
  return maximal_cliques(adj);
}

double forest_score(int nv, const std::vector<IntVec> &edges, const SetScore &f) {
  JunctionTree jt;
  Cycle cycle;
  ENSURE(CheckSite::none, build_junction_tree(nv, edges, jt, cycle));
  long double sum = 0;
  std::vector<bool> held(nv, false);
  for (size_t e = 0; e < edges.size(); e++) {
    sum += f(edges[e]);
    for (int v : edges[e]) held[v] = true;
    if (jt.parent[e] >= 0) sum -= f(shared_vertices(edges[e], edges[jt.parent[e]]));
  }
  for (int v = 0; v < nv; v++)
    if (!held[v]) sum += f(IntVec{v});
  return (double)sum;
}

namespace {

int delete_edges(std::vector<IntVec> &adj, const SetScore &f, double tol) {
  const int nv = (int)adj.size();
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
  int deleted = 0;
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
  return deleted;
}

// Whether S (ascending) separates u from v: no path from u to v avoids it.
bool separates(const std::vector<IntVec> &adj, const IntVec &S, int u, int v,
               std::vector<int> &mark, int &stamp) {
  stamp++;
  for (int s : S) mark[s] = stamp;
  std::vector<int> todo = {u};
  mark[u] = stamp;
  while (!todo.empty()) {
    int x = todo.back();
    todo.pop_back();
    for (int y : adj[x]) {
      if (y == v) return false;
      if (mark[y] != stamp) {
        mark[y] = stamp;
        todo.push_back(y);
      }
    }
  }
  return true;
}

int add_edges(std::vector<IntVec> &adj, int k, const SetScore &f, double tol) {
  const int nv = (int)adj.size();
  // The gain of every pair whose common neighbours form a small enough
  // clique, in a queue; a pair is queued again whenever an addition may
  // change its gain, and an entry is taken only if its gain is still the
  // pair's. Whether the common neighbours separate the pair is asked when
  // it comes first (adding edges only ever joins paths, so a pair found
  // not separated stays so until its common neighbours change, when it is
  // queued again).
  typedef std::pair<double, int64_t> Entry;  // gain, then the lower pair first
  auto later = [](const Entry &a, const Entry &b) {
    return a.first < b.first || (a.first == b.first && a.second > b.second);
  };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> queue(later);
  auto common_of = [&](int a, int b) {
    IntVec c;
    std::set_intersection(adj[a].begin(), adj[a].end(), adj[b].begin(), adj[b].end(),
                          std::back_inserter(c));
    return c;
  };
  auto update = [&](int a, int b) {
    if (a == b) return;
    if (a > b) std::swap(a, b);
    const int64_t id = (int64_t)a * nv + b;
    if (adjacent(adj, a, b)) return;
    IntVec s = common_of(a, b);
    if ((int)s.size() + 2 > k + 1) return;
    for (size_t i = 0; i < s.size(); i++)
      for (size_t j = i + 1; j < s.size(); j++)
        if (!adjacent(adj, s[i], s[j])) return;
    IntVec c = s;
    c.insert(std::upper_bound(c.begin(), c.end(), a), a);
    c.insert(std::upper_bound(c.begin(), c.end(), b), b);
    const double g = f(c) + f(s) - f(without(c, b)) - f(without(c, a));
    if (g > tol) queue.push({g, id});
  };
  for (int a = 0; a < nv; a++)
    for (int b = a + 1; b < nv; b++) update(a, b);
  std::vector<int> mark(nv, 0);
  int mstamp = 0, added = 0;
  while (!queue.empty()) {
    const Entry top = queue.top();
    queue.pop();
    const int a = (int)(top.second / nv), b = (int)(top.second % nv);
    if (adjacent(adj, a, b)) continue;
    IntVec s = common_of(a, b);
    IntVec c = s;
    c.insert(std::upper_bound(c.begin(), c.end(), a), a);
    c.insert(std::upper_bound(c.begin(), c.end(), b), b);
    if ((int)s.size() + 2 > k + 1) continue;
    bool clique = true;
    for (size_t i = 0; i < s.size() && clique; i++)
      for (size_t j = i + 1; j < s.size() && clique; j++) clique = adjacent(adj, s[i], s[j]);
    if (!clique) continue;
    const double g = f(c) + f(s) - f(without(c, b)) - f(without(c, a));
    if (g != top.first) continue;  // an old entry: the pair was queued again since
    if (!separates(adj, s, a, b, mark, mstamp)) continue;
    adj[a].insert(std::upper_bound(adj[a].begin(), adj[a].end(), b), b);
    adj[b].insert(std::upper_bound(adj[b].begin(), adj[b].end(), a), a);
    added++;
    IntVec both = common_of(a, b);
    for (int y = 0; y < nv; y++) {
      update(a, y);
      update(b, y);
    }
    for (size_t i = 0; i < both.size(); i++)
      for (size_t j = i + 1; j < both.size(); j++) update(both[i], both[j]);
  }
  return added;
}

}  // namespace
