#include "search/improve.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "base/alloc.h"
#include "base/error.h"
#include "base/progress.h"
#include "base/threads.h"
#include "hypertree/junction_tree.h"
#include "hypertree/true_weight.h"

namespace {

// The k-subset of the ascending list e without its position j.
void without(const IntVec &e, int j, int *out) {
  int n = 0;
  for (int i = 0; i < (int)e.size(); i++)
    if (i != j) out[n++] = e[i];
}

IntVec with_vertex(const int *S, int k, int v) {
  IntVec e(S, S + k);
  e.insert(std::upper_bound(e.begin(), e.end(), v), v);
  return e;
}

// The next number below n of a fixed sequence of pseudo-random numbers
// (64-bit LCG, high bits), so that the kicks are the same on every run.
uint32_t lcg_next(uint64_t &x, uint32_t n) {
  x = x * 6364136223846793005ull + 1442695040888963407ull;
  return (uint32_t)((x >> 33) % n);
}

}  // namespace

double attach_gain(const Whgraph &g, int v, const int *S, int k) {
  double sum = 0;
  int buf[64];
  for (uint32_t mask = 1; mask < (uint32_t)1 << k; mask++) {
    int n = 0;
    bool placed = false;
    for (int i = 0; i < k; i++) {
      if (!(mask >> i & 1)) continue;
      if (!placed && v < S[i]) {
        buf[n++] = v;
        placed = true;
      }
      buf[n++] = S[i];
    }
    if (!placed) buf[n++] = v;
    sum += g.weights.at_rank(g.ranks.rank(buf, n));
  }
  return sum;
}

void attach_gains(const Whgraph &g, int v, const IntVec &e, double *gains, const double *pair_row) {
  const int m = (int)e.size(), k = m - 1;
  if (m > 8) {  // wide hyperedges: one k-subset at a time
    int S[64];
    for (int j = 0; j <= k; j++) {
      without(e, j, S);
      gains[j] = attach_gain(g, v, S, k);
    }
    return;
  }
  double value[1 << 8];
  int buf[32];
  // w(T + v) for every non-empty T of at most k vertices of e, by mask.
  for (int mask = 1; mask < (1 << m) - 1; mask++) {
    if (pair_row && !(mask & (mask - 1))) {
      value[mask] = pair_row[e[__builtin_ctz(mask)]];
      continue;
    }
    int n = 0;
    bool placed = false;
    for (int i = 0; i < m; i++) {
      if (!(mask >> i & 1)) continue;
      if (!placed && v < e[i]) {
        buf[n++] = v;
        placed = true;
      }
      buf[n++] = e[i];
    }
    if (!placed) buf[n++] = v;
    value[mask] = g.weights.at_rank(g.ranks.rank(buf, n));
  }
  // For S = e - e[j], its masks in order, each spread to a mask of e.
  for (int j = 0; j <= k; j++) {
    const uint32_t low = (1u << j) - 1;
    double sum = 0;
    for (uint32_t s = 1; s < 1u << k; s++) sum += value[(s & low) | (s & ~low) << 1];
    gains[j] = sum;
  }
}

void ktree_from_parents(int nv, int k, const std::vector<IntVec> &edges,
                        const std::vector<int> &parent, KTree &t) {
  t = KTree();
  t.nv = nv;
  t.k = k;
  t.edges = edges;
  t.nbr.assign(edges.size(), {});
  for (int i = 0; i < (int)edges.size(); i++)
    if (parent[i] >= 0) {
      t.nbr[i].push_back(parent[i]);
      t.nbr[parent[i]].push_back(i);
    }
}

// The growth at k = 1, Prim's rule, on the pair weights by rank: the same
// tree as the general loop below (the heaviest pair, ties to the lowest
// rank; then the outside vertex of the heaviest edge to the tree, ties to
// the lowest vertex, then to the earliest hyperedge and position), without
// its lookups of places that cannot win.
static void grow_spanning_tree(const Whgraph &g, KTree &t) {
  const int nv = g.nv;
  const SubsetRanks &ranks = g.ranks;
  auto w = [&](int a, int b) {
    int p[2] = {std::min(a, b), std::max(a, b)};
    return g.weights.at_rank(ranks.rank(p, 2));
  };
  int first = ranks.offset(2), best = first;
  for (int r = first; r < ranks.offset(3); r++)
    if (g.weights.at_rank(r) > g.weights.at_rank(best)) best = r;
  IntVec e0;
  ranks.unrank(best, e0);
  t.edges.push_back(e0);
  t.nbr.emplace_back();
  // Each outside vertex's best place: the weight, the hyperedge and the
  // position in it of the vertex left out.
  std::vector<double> gain(nv, -INFINITY);
  std::vector<int> edge(nv, -1), pos(nv, -1);
  std::vector<char> inside(nv, 0);
  inside[e0[0]] = inside[e0[1]] = 1;
  auto offer = [&](int e, int x) {  // x: the vertex of hyperedge e that is new
    int j = t.edges[e][0] == x ? 1 : 0;
    for (int u = 0; u < nv; u++) {
      if (inside[u]) continue;
      double a = w(u, x);
      if (edge[u] < 0 || a > gain[u]) gain[u] = a, edge[u] = e, pos[u] = j;
    }
  };
  // The first edge offers both its vertices: its second (position 0 left
  // out) before its first.
  offer(0, e0[1]);
  offer(0, e0[0]);
  for (int step = 0; step < nv - 2; step++) {
    int pick = -1;
    for (int u = 0; u < nv; u++)
      if (!inside[u] && (pick < 0 || gain[u] > gain[pick])) pick = u;
    int at = t.edges[edge[pick]][1 - pos[pick]];
    int e = (int)t.edges.size();
    t.edges.push_back(IntVec{std::min(at, pick), std::max(at, pick)});
    t.nbr.emplace_back();
    t.nbr[e].push_back(edge[pick]);
    t.nbr[edge[pick]].push_back(e);
    inside[pick] = 1;
    offer(e, pick);
  }
}

void grow_ktree(const Whgraph &g, int threads, KTree &t, const Deadline *deadline) {
  const int nv = g.nv, k = g.k;
  t = KTree();
  t.nv = nv;
  t.k = k;
  if (nv <= k) return;
  ENSURE(CheckSite::none, k + 1 < 31);
  if (k == 1) return grow_spanning_tree(g, t);
  int m = k + 1;
  // The heaviest first set: each thread takes the first vertices v0 with
  // v0 % threads == its number, and keeps its best in rank order.
  struct Best {
    double w = -INFINITY;
    IntVec set;
  };
  threads = std::max(1, std::min(threads, nv - k));
  std::vector<Best> best(threads);
  run_threads(threads, [&](int th) {
    AllocScope scope("the growth");
    int v[32], u[32], buf[32];
    int64_t sets = 0;
    bool late = false;
    // The set is the prefix v[0..k-1] and its last vertex x = v[k], which
    // the enumeration steps most often. In mask order the subsets without x
    // come first: their sum (prefix_sum) and, for each subset T of the
    // prefix, the part of the rank of T + x that T's vertices make
    // (with_x) are found once per prefix; the rank of T + x is then that
    // plus x's own part. The sum is the same, addition by addition, as that
    // of every subset's weight in mask order.
    const SubsetRanks &ranks = g.ranks;
    const int half = 1 << k;
    std::vector<int64_t> with_x(half);
    std::vector<int> size_with_x(half);
    double prefix_sum = 0;
    bool have_prefix = false;
    for (int v0 = th; v0 + k < nv && !late; v0 += threads) {
      // The rest of the set: u, a k-subset of the nv-v0-1 vertices after v0.
      for (int i = 0; i < k; i++) u[i] = i;
      have_prefix = false;
      do {
        if (deadline && (++sets & 4095) == 0 && deadline->passed()) {
          late = true;
          break;
        }
        bool same_prefix = have_prefix;
        for (int i = 0; i + 1 < k && same_prefix; i++) same_prefix = v[i + 1] == v0 + 1 + u[i];
        v[0] = v0;
        for (int i = 0; i < k; i++) v[i + 1] = v0 + 1 + u[i];
        if (!same_prefix) {
          prefix_sum = 0;
          for (int mask = 1; mask < half; mask++) {
            int n = 0;
            for (int i = 0; i < k; i++)
              if (mask >> i & 1) buf[n++] = v[i];
            if (n >= 2) prefix_sum += g.weights.at_rank(ranks.rank(buf, n));
            int64_t sum = 0;
            for (int i = 0; i < n; i++) sum += ranks.term(buf[i], n + 1 - i);
            with_x[mask] = sum;
            size_with_x[mask] = n + 1;
          }
          have_prefix = true;
        }
        const int64_t x_term = ranks.term(v[k], 1);
        double sum = prefix_sum;
        for (int mask = 1; mask < half; mask++)
          sum += g.weights.at_rank(ranks.rank_from_sum(size_with_x[mask], with_x[mask] + x_term));
        if (sum > best[th].w || best[th].set.empty()) {
          best[th].w = sum;
          best[th].set.assign(v, v + m);
        }
      } while (next_subset(u, k, nv - v0 - 1));
      if (th == 0) progress("growth: the first hyperedge", "first vertices", v0 + 1, nv - k);
    }
  });
  int fi = -1;
  for (int i = 0; i < threads; i++) {
    // A deadline may have stopped a thread before its first set.
    const Best &b = best[i];
    if (b.set.empty()) continue;
    if (fi < 0 || b.w > best[fi].w || (b.w == best[fi].w && b.set < best[fi].set)) fi = i;
  }
  const Best &first = best[fi];
  t.edges.push_back(first.set);
  t.nbr.emplace_back();

  // Each outside vertex's best attachment so far.
  struct Cand {
    double gain = -INFINITY;
    int edge = -1, j = -1;
  };
  std::vector<Cand> cand(nv);
  std::vector<bool> inside(nv, false);
  for (int x : first.set) inside[x] = true;
  auto offer = [&](int e) {
    int S[32];
    for (int u = 0; u < nv; u++) {
      if (inside[u]) continue;
      for (int j = 0; j <= k; j++) {
        without(t.edges[e], j, S);
        double gain = attach_gain(g, u, S, k);
        if (cand[u].edge < 0 || gain > cand[u].gain) cand[u] = {gain, e, j};
      }
    }
  };
  offer(0);
  for (int step = 0; step < nv - k - 1; step++) {
    int pick = -1;
    for (int u = 0; u < nv; u++)
      if (!inside[u] && (pick < 0 || cand[u].gain > cand[pick].gain)) pick = u;
    int S[32];
    without(t.edges[cand[pick].edge], cand[pick].j, S);
    int e = (int)t.edges.size();
    t.edges.push_back(with_vertex(S, k, pick));
    t.nbr.emplace_back();
    t.nbr[e].push_back(cand[pick].edge);
    t.nbr[cand[pick].edge].push_back(e);
    inside[pick] = true;
    // Past the deadline the new hyperedges are offered no more: each vertex
    // left takes the best place among those offered to it so far.
    if (!(deadline && deadline->passed())) offer(e);
    progress("growth", "vertices", step + k + 2, nv);
  }
  progress_clear();
}

bool valid_ktree(const KTree &t, std::string *why) {
  auto fail = [&](const std::string &s) {
    if (why) *why = s;
    return false;
  };
  int n = (int)t.edges.size();
  if (n != std::max(t.nv - t.k, 0)) return fail("wrong number of hyperedges");
  std::vector<IntVec> sorted = t.edges;
  for (const IntVec &e : sorted) {
    if ((int)e.size() != t.k + 1) return fail("a hyperedge of the wrong size");
    for (size_t i = 0; i < e.size(); i++) {
      if (e[i] < 0 || e[i] >= t.nv) return fail("a vertex out of range");
      if (i && e[i - 1] >= e[i]) return fail("a hyperedge not ascending");
    }
  }
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return fail("two equal hyperedges");
  JunctionTree jt;
  Cycle cycle;
  if (!build_junction_tree(t.nv, t.edges, jt, cycle)) return fail("a cycle");
  int bad;
  if (!running_intersection(t.nv, t.edges, jt.parent, bad)) return fail("no running intersection");
  // The kept tree itself: connected, n-1 links, separators of k vertices,
  // running intersection.
  if ((int)t.nbr.size() != n) return fail("adjacency of the wrong size");
  if (n == 0) return true;
  std::vector<int> parent(n, -2);
  std::vector<int> queue = {0};
  parent[0] = -1;
  int links = 0;
  for (size_t q = 0; q < queue.size(); q++) {
    int c = queue[q];
    for (int d : t.nbr[c]) {
      links++;
      if (shared_vertices(t.edges[c], t.edges[d]).size() != (size_t)t.k)
        return fail("a separator without k vertices");
      if (parent[d] == -2) {
        parent[d] = c;
        queue.push_back(d);
      }
    }
  }
  if ((int)queue.size() != n || links != 2 * (n - 1)) return fail("the kept tree is no tree");
  if (!running_intersection(t.nv, t.edges, parent, bad))
    return fail("the kept tree breaks the running intersection property");
  return true;
}

Search::Search(const Whgraph &g, KTree t, int threads, const Deadline *deadline)
    : g_(g),
      t_(std::move(t)),
      pool_(new WorkerPool(std::max(1, std::min(threads, kMaxThreads)))),
      deadline_(deadline) {
  AllocScope scope("the search");
  count_.reserve(t_.edges.size() << (t_.k + 1));
  for (const IntVec &e : t_.edges) cover(e, 1);
  // The pair weights by row, for the attachment gains: read far more often
  // than any other weight, and in a row of their own close together.
  const int nv = t_.nv;
  pair_.assign((size_t)nv * nv, 0);
  for (int a = 0; a < nv; a++)
    for (int b = a + 1; b < nv; b++) {
      int p[2] = {a, b};
      pair_[(size_t)a * nv + b] = pair_[(size_t)b * nv + a] =
          g_.weights.at_rank(g_.ranks.rank(p, 2));
    }
}

void Search::cover(const IntVec &e, int delta) {
  int s = (int)e.size(), buf[64];
  for (uint32_t mask = 1; mask < (uint32_t)1 << s; mask++) {
    if (!(mask & (mask - 1))) continue;
    int n = 0;
    for (int i = 0; i < s; i++)
      if (mask >> i & 1) buf[n++] = e[i];
    int r = g_.ranks.rank(buf, n);
    int &c = count_[r];
    c += delta;
    if (c == 0) count_.erase(r);
  }
}

double Search::exact_gain(const std::vector<IntVec> &removed,
                          const std::vector<IntVec> &added) const {
  std::vector<std::pair<int, int>> delta;  // rank, change of its count
  int buf[64];
  auto collect = [&](const IntVec &e, int d) {
    int s = (int)e.size();
    for (uint32_t mask = 1; mask < (uint32_t)1 << s; mask++) {
      if (!(mask & (mask - 1))) continue;
      int n = 0;
      for (int i = 0; i < s; i++)
        if (mask >> i & 1) buf[n++] = e[i];
      delta.push_back({g_.ranks.rank(buf, n), d});
    }
  };
  for (const IntVec &e : removed) collect(e, -1);
  for (const IntVec &e : added) collect(e, 1);
  std::sort(delta.begin(), delta.end());
  double gain = 0;
  for (size_t i = 0; i < delta.size();) {
    int r = delta[i].first, d = 0;
    for (; i < delta.size() && delta[i].first == r; i++) d += delta[i].second;
    auto it = count_.find(r);
    int before = it == count_.end() ? 0 : it->second, after = before + d;
    if (before == 0 && after > 0) gain += g_.weights.at_rank(r);
    if (before > 0 && after == 0) gain -= g_.weights.at_rank(r);
  }
  return gain;
}

// Relocations of the vertex v, when it lies in a single hyperedge C: to
// every k-subset S of another hyperedge but C - v. Gain: the subsets
// holding v of S + v, less those of C.
void Search::relocation_moves(int v, std::vector<Move> *all, Move *best, bool *found) const {
  int k = t_.k, c = vedge_[v];
  if (vcount_[v] != 1 || t_.edges.size() < 2) return;
  int base_set[64], S[64];
  const IntVec &C = t_.edges[c];
  int pos = (int)(std::find(C.begin(), C.end(), v) - C.begin());
  without(C, pos, base_set);
  double base = gain(v, base_set), gains[32];
  for (int d = 0; d < (int)t_.edges.size(); d++) {
    if (d == c) continue;
    attach_gains(g_, v, t_.edges[d], gains, &pair_[(size_t)v * t_.nv]);
    for (int j = 0; j <= k; j++) {
      without(t_.edges[d], j, S);
      if (std::equal(S, S + k, base_set)) continue;
      double g = gains[j] - base;
      if (all) {
        Move mv;
        mv.kind = Move::relocate;
        mv.edge = c;
        mv.other = d;
        mv.v = v;
        mv.added = with_vertex(S, k, v);
        mv.gain = g;
        all->push_back(mv);
      }
      if (best && (!*found || g > best->gain)) {
        *found = true;
        best->kind = Move::relocate;
        best->edge = c;
        best->other = d;
        best->v = v;
        best->added = with_vertex(S, k, v);
        best->gain = g;
      }
    }
  }
}

// C1 = S + a, C2 = S + b: C2 may become S - s + a + b when every other
// neighbour of C2 that holds s shares all of S with it (it then hangs below
// C1), and S - s + a + b is no hyperedge yet.
bool Search::separator_valid(int c1, int c2, int s) const {
  const IntVec &C2 = t_.edges[c2];
  for (int n : t_.nbr[c2]) {
    if (n == c1) continue;
    const IntVec &N = t_.edges[n];
    if (!std::binary_search(N.begin(), N.end(), s)) continue;
    // N shares k vertices with C2, s among them; it shares S exactly when
    // it misses C2's own vertex b, i.e. when it holds all of C1 - a.
    for (int x : C2)
      if (!std::binary_search(t_.edges[c1].begin(), t_.edges[c1].end(), x) &&
          std::binary_search(N.begin(), N.end(), x))
        return false;
  }
  return true;
}

// The separator changes of C2 = c2 with each of its neighbours C1, by C1
// ascending, then s ascending.
void Search::separator_moves(int c2, std::vector<Move> *all, Move *best, bool *found) const {
  std::vector<int> nb(t_.nbr[c2].begin(), t_.nbr[c2].end());
  std::sort(nb.begin(), nb.end());
  const IntVec &C2 = t_.edges[c2];
  for (int c1 : nb) {
    const IntVec &C1 = t_.edges[c1];
    IntVec S = shared_vertices(C1, C2);
    int a = -1;
    for (int x : C1)
      if (!std::binary_search(S.begin(), S.end(), x)) a = x;
    for (int s : S) {
      if (!separator_valid(c1, c2, s)) continue;
      IntVec added;
      for (int x : C2)
        if (x != s) added.push_back(x);
      added.insert(std::upper_bound(added.begin(), added.end(), a), a);
      if (count_.count(g_.ranks.rank(added))) continue;  // already a hyperedge
      double g = exact_gain({C2}, {added});
      Move mv;
      mv.kind = Move::separator;
      mv.edge = c2;
      mv.other = c1;
      mv.v = s;
      mv.added = added;
      mv.gain = g;
      if (all) all->push_back(mv);
      if (best && (!*found || g > best->gain)) {
        *found = true;
        *best = std::move(mv);
      }
    }
  }
}

void Search::count_vertices() {
  vcount_.assign(t_.nv, 0);
  vedge_.assign(t_.nv, -1);
  for (int e = 0; e < (int)t_.edges.size(); e++)
    for (int x : t_.edges[e]) vcount_[x]++, vedge_[x] = e;
}

std::vector<Move> Search::all_moves() {
  count_vertices();
  // Each vertex's relocations and each hyperedge's separator changes in a
  // list of their own, on any thread; then the lists in candidate order.
  int nv = t_.nv, n = (int)t_.edges.size();
  std::vector<std::vector<Move>> part(nv + n);
  run_tasks(nv + n, (int64_t)nv * n, [&](int i) {
    AllocScope scope("the search");
    if (i < nv)
      relocation_moves(i, &part[i], nullptr, nullptr);
    else
      separator_moves(i - nv, &part[i], nullptr, nullptr);
  });
  size_t total = 0;
  for (auto &p : part) total += p.size();
  std::vector<Move> all;
  all.reserve(total);
  for (auto &p : part)
    for (Move &m : p) all.push_back(std::move(m));
  return all;
}

// The links of the junction tree as (edge, other) pairs in candidate order.
std::vector<std::pair<int, int>> Search::links() const {
  std::vector<std::pair<int, int>> l;
  for (int c2 = 0; c2 < (int)t_.edges.size(); c2++)
    for (int c1 : t_.nbr[c2]) l.push_back({c2, c1});
  std::sort(l.begin(), l.end());
  return l;
}

bool Search::regrow_move(int c2, int c1, int max_branch, Move &m, int64_t &work,
                         uint64_t *rng) const {
  int k = t_.k, n = (int)t_.edges.size();
  // The branch: c2 and everything behind it, away from c1.
  std::vector<int> branch = {c2};
  std::vector<int> from(n, -2);
  from[c2] = c1;
  from[c1] = -1;
  for (size_t q = 0; q < branch.size(); q++) {
    for (int d : t_.nbr[branch[q]])
      if (from[d] == -2) {
        from[d] = branch[q];
        branch.push_back(d);
        if ((int)branch.size() > max_branch) return false;
      }
  }
  std::sort(branch.begin(), branch.end());
  std::vector<bool> in_branch(n, false);
  for (int b : branch) in_branch[b] = true;
  // Its own vertices: those of no hyperedge outside it.
  std::vector<int> out_count(t_.nv, 0);
  for (int e = 0; e < n; e++)
    if (!in_branch[e])
      for (int x : t_.edges[e]) out_count[x]++;
  IntVec own;
  for (int b : branch)
    for (int x : t_.edges[b])
      if (!out_count[x]) own.push_back(x);
  std::sort(own.begin(), own.end());
  own.erase(std::unique(own.begin(), own.end()), own.end());
  if (own.size() != branch.size()) return false;  // not a k-tree branch; cannot happen
  // The growth rule on the rest: the hyperedges kept, then the new ones,
  // by index (the new ones take the branch's indices in order).
  struct Cand {
    double gain = 0;
    int edge = -1, j = -1;  // edge: index in `order`
  };
  // The hyperedges in place, by pointer: those kept, then the new ones in
  // m.regrown, whose room is reserved so that they do not move.
  std::vector<const IntVec *> order;
  std::vector<int> order_index;
  for (int e = 0; e < n; e++)
    if (!in_branch[e]) order.push_back(&t_.edges[e]), order_index.push_back(e);
  std::vector<Cand> cand(own.size());
  std::vector<bool> placed(own.size(), false);
  int S[64];
  double gains[32];
  bool late = false;
  auto offer = [&](size_t from_edge) {
    if (rng) return;  // random attachments: no gains to look up
    for (size_t i = 0; i < own.size() && !late; i++) {
      if (placed[i]) continue;
      if (deadline_ && deadline_->passed()) late = true;
      for (size_t e = from_edge; e < order.size(); e++) {
        attach_gains(g_, own[i], *order[e], gains, &pair_[(size_t)own[i] * t_.nv]);
        for (int j = 0; j <= k; j++) {
          work++;
          if (cand[i].edge < 0 || gains[j] > cand[i].gain) cand[i] = {gains[j], (int)e, j};
        }
      }
    }
  };
  offer(0);
  if (late) return false;
  m = Move();
  m.kind = Move::regrow;
  m.edge = c2;
  m.other = c1;
  m.branch = branch;
  m.regrown.reserve(own.size());
  for (size_t step = 0; step < own.size(); step++) {
    int pick = -1;
    if (rng) {
      // A random vertex not placed yet, onto a random k-subset of a random
      // hyperedge in place.
      int r = (int)lcg_next(*rng, (uint32_t)(own.size() - step));
      for (size_t i = 0; i < own.size(); i++)
        if (!placed[i] && r-- == 0) pick = (int)i;
      cand[pick].edge = (int)lcg_next(*rng, (uint32_t)order.size());
      cand[pick].j = (int)lcg_next(*rng, (uint32_t)(k + 1));
    } else {
      for (size_t i = 0; i < own.size(); i++)
        if (!placed[i] && (pick < 0 || cand[i].gain > cand[pick].gain)) pick = (int)i;
    }
    without(*order[cand[pick].edge], cand[pick].j, S);
    m.regrown.push_back(with_vertex(S, k, own[pick]));
    m.parents.push_back(order_index[cand[pick].edge]);
    order.push_back(&m.regrown.back());
    order_index.push_back(branch[step]);
    placed[pick] = true;
    offer(order.size() - 1);
    if (late) return false;
  }
  std::vector<IntVec> old;
  for (int b : branch) old.push_back(t_.edges[b]);
  std::vector<IntVec> a = old, b = m.regrown;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a == b) return false;
  m.gain = exact_gain(old, m.regrown);
  return true;
}

// The number of hyperedges of the branch behind each link (edge, other):
// edge and everything on its side.
std::vector<int> Search::branch_sizes(const std::vector<std::pair<int, int>> &l) const {
  int n = (int)t_.edges.size();
  std::vector<int> parent(n, -2), order, sub(n, 1);
  if (n) {
    parent[0] = -1;
    order.push_back(0);
  }
  for (size_t q = 0; q < order.size(); q++)
    for (int d : t_.nbr[order[q]])
      if (parent[d] == -2) parent[d] = order[q], order.push_back(d);
  for (size_t q = order.size(); q-- > 1;) sub[parent[order[q]]] += sub[order[q]];
  std::vector<int> size(l.size());
  for (size_t i = 0; i < l.size(); i++)
    size[i] = parent[l[i].first] == l[i].second ? sub[l[i].first] : n - sub[l[i].second];
  return size;
}

bool Search::first_regrow(int max_branch, double min_gain, int from, Move &m, int &next) {
  std::vector<std::pair<int, int>> l = links();
  int n = (int)l.size();
  std::vector<Move> cand(kRegrowWindow);
  std::vector<char> ok(kRegrowWindow);
  std::vector<int64_t> work(kRegrowWindow);
  // A regrowth costs about the size of its branch: the largest are handed
  // out first, so that no thread is left with a large one at the end.
  std::vector<int> size_of = branch_sizes(l), task(kRegrowWindow);
  for (int w0 = 0; w0 < n; w0 += kRegrowWindow) {
    int size = std::min(kRegrowWindow, n - w0);
    for (int i = 0; i < size; i++) task[i] = i;
    std::stable_sort(task.begin(), task.begin() + size, [&](int x, int y) {
      return size_of[(from + w0 + x) % n] > size_of[(from + w0 + y) % n];
    });
    run_tasks(size, (int64_t)n * n, [&](int ti) {
      AllocScope scope("the search");
      int i = task[ti];
      int at = (from + w0 + i) % n;
      work[i] = 0;
      ok[i] = regrow_move(l[at].first, l[at].second, max_branch, cand[i], work[i]) &&
              cand[i].gain > min_gain;
    });
    if (out_of_time()) return false;
    int best = -1;
    for (int i = 0; i < size; i++) {
      work_ += work[i];
      if (ok[i] && (best < 0 || cand[i].gain > cand[best].gain)) best = i;
    }
    if (best >= 0) {
      m = std::move(cand[best]);
      next = (from + w0 + best) % n + 1;
      return true;
    }
  }
  return false;
}

bool Search::random_regrow(int max_branch, uint64_t &rng, Move &m) {
  std::vector<std::pair<int, int>> l = links();
  int n = (int)l.size();
  if (n == 0) return false;
  int from = (int)lcg_next(rng, (uint32_t)n);
  for (int i = 0; i < n; i++) {
    int at = (from + i) % n;
    int64_t work = 0;
    if (regrow_move(l[at].first, l[at].second, max_branch, m, work, &rng)) return true;
  }
  return false;
}

std::vector<Move> Search::all_regrows(int max_branch) {
  std::vector<Move> all;
  Move m;
  int64_t work = 0;
  for (auto &p : links())
    if (regrow_move(p.first, p.second, max_branch, m, work)) all.push_back(m);
  return all;
}

bool Search::best_move(Move &m) {
  count_vertices();
  // The best relocation of each vertex and the best separator change of
  // each hyperedge, found on any thread, then the best of them in candidate
  // order (the first of the highest gain).
  int nv = t_.nv, n = (int)t_.edges.size();
  std::vector<Move> per(nv + n);
  std::vector<char> has(nv + n, 0);
  run_tasks(nv + n, (int64_t)nv * n, [&](int i) {
    AllocScope scope("the search");
    if (out_of_time()) return;
    bool f = false;
    if (i < nv)
      relocation_moves(i, nullptr, &per[i], &f);
    else
      separator_moves(i - nv, nullptr, &per[i], &f);
    has[i] = f;
  });
  if (out_of_time()) return false;
  bool found = false;
  for (int i = 0; i < nv + n; i++)
    if (has[i] && (!found || per[i].gain > m.gain)) {
      m = std::move(per[i]);
      found = true;
    }
  return found;
}

void Search::apply(const Move &m) {
  double before = 0;
  if (cross_checks()) before = true_weight(g_, t_.edges);
  int c = m.edge;
  IntVec old = t_.edges[c];
  if (m.kind == Move::regrow) {
    // Unlink the branch, then link the new hyperedges, which take its
    // indices in order, below their parents.
    auto &l = t_.nbr[m.other];
    l.erase(std::find(l.begin(), l.end(), m.edge));
    for (int b : m.branch) {
      cover(t_.edges[b], -1);
      t_.nbr[b].clear();
    }
    for (size_t i = 0; i < m.branch.size(); i++) {
      int b = m.branch[i];
      t_.edges[b] = m.regrown[i];
      cover(t_.edges[b], 1);
      t_.nbr[b].push_back(m.parents[i]);
      t_.nbr[m.parents[i]].push_back(b);
    }
  } else if (m.kind == Move::relocate) {
    // C's neighbours all hold C - v: they hang below the first of them.
    std::vector<int> nb = t_.nbr[c];
    std::sort(nb.begin(), nb.end());
    for (int n : nb) {
      auto &l = t_.nbr[n];
      l.erase(std::find(l.begin(), l.end(), c));
    }
    for (size_t i = 1; i < nb.size(); i++) {
      t_.nbr[nb[0]].push_back(nb[i]);
      t_.nbr[nb[i]].push_back(nb[0]);
    }
    t_.nbr[c].clear();
    t_.edges[c] = m.added;
    t_.nbr[c].push_back(m.other);
    t_.nbr[m.other].push_back(c);
  } else {
    int c1 = m.other, s = m.v;
    std::vector<int> nb = t_.nbr[c];
    for (int n : nb) {
      if (n == c1) continue;
      const IntVec &N = t_.edges[n];
      if (!std::binary_search(N.begin(), N.end(), s)) continue;
      auto &l = t_.nbr[n];
      *std::find(l.begin(), l.end(), c) = c1;
      t_.nbr[c1].push_back(n);
      auto &lc = t_.nbr[c];
      lc.erase(std::find(lc.begin(), lc.end(), n));
    }
    t_.edges[c] = m.added;
  }
  if (m.kind != Move::regrow) {
    cover(old, -1);
    cover(m.added, 1);
  }
  if (cross_checks()) {
    std::string why;
    CROSS_CHECK(CheckSite::none, valid_ktree(t_, &why), "the move left no hypertree: %s",
                why.c_str());
    double after = true_weight(g_, t_.edges);
    CROSS_CHECK(CheckSite::none, fabs(after - before - m.gain) <= 1e-9 * (1 + fabs(after)),
                "the move's gain %.17g, but the weight went from %.17g to %.17g", m.gain, before,
                after);
  }
}

// The largest branch that a regrow move takes out: any.
static const int kMaxBranch = 1 << 30;
// Iterated local search: rounds of a kick (kKickMoves moves drawn at random
// among the small moves, improving or not) and a descent, kept when they
// end heavier than before the kick; the search ends after kIlsRounds
// rounds in a row that did not.
static const int kKickMoves = 3;
static const int kIlsRounds = 20;
// The kicks stop once the regrowths have looked up this many attachment
// gains in all (a count, not a time, so that the result is the same on any
// machine): the part of the run that grows as nv^3.
static const int64_t kIlsWork = 200000000;
// The random branch regrowths that follow: the smallest branch size of the
// kick, the number of rounds, and the attachment gains the rounds may look
// up, at most half of what the search looked up before them. Each round's
// descent repairs a whole branch, which costs more than a round of the
// small kicks: few rounds keep the search time within about twice that of
// the search before them.
static const int kBranchKick = 2;
static const int kBranchKickRounds = 8;
static const int64_t kBranchKickWork = 100000000;
// Both kinds of rounds are run again, up to kEpochs times in all, while the
// search has looked up fewer than kEpochWork attachment gains: on inputs of
// up to a few dozen vertices, where they cost little.
static const int kEpochs = 8;
static const int64_t kEpochWork = 4000000;

namespace {

// The run's time limit, checked between moves and, through the search,
// inside the long scans.
struct Limits {
  const Deadline &d;
  bool timed_out = false;
  bool time_left() {
    if (d.passed()) timed_out = true;
    return !timed_out;
  }
};

// A fixed sequence of pseudo-random numbers (64-bit LCG, high bits), so
// that the kicks are the same on every run.
struct Lcg {
  uint64_t x = 0x9e3779b97f4a7c15ull;
  uint32_t next(uint32_t n) { return lcg_next(x, n); }
};

// Best-improvement moves until none gains more than eps, at most budget
// moves (budget < 0: any number) or until the time is up. Adds the gains to
// gained; returns the moves made; converged: stopped at a local optimum.
int descend(Search &search, double eps, int budget, Limits &lim, int &regrow_from, double &gained,
            bool &converged) {
  int moves = 0;
  converged = false;
  Move m;
  while (budget < 0 || moves < budget) {
    if (!lim.time_left()) return moves;
    bool found = search.best_move(m) && m.gain > eps;
    // At a local optimum of the small moves, which cost little: the best
    // regrowth of the first window of branches that holds one that gains,
    // scanning on from the last one taken.
    if (!found && lim.time_left())
      found = search.first_regrow(kMaxBranch, eps, regrow_from, m, regrow_from);
    if (!found) {
      // A scan that the time limit cut short proves nothing.
      converged = lim.time_left();
      return moves;
    }
    search.apply(m);
    gained += m.gain;
    moves++;
  }
  return moves;
}

}  // namespace

double min_gain(double weight, double floor) { return 1e-12 * std::max(fabs(weight), floor); }

WeightScale weight_scale(const Whgraph &g) {
  WeightScale s;
  const int end = g.ranks.count(), two = g.ranks.offset(std::min(2, g.ranks.max_size() + 1));
  double total = 0, m = 0;
  for (int r = 0; r < end; r++) {
    double a = fabs(g.weights.at_rank(r));
    total += a;
    if (r >= two) m = std::max(m, a);
  }
  s.floor = m;
  s.finite = isfinite(total);
  return s;
}

int64_t weight_out_of_range(const Whgraph &g, const WeightScale &scale, int threads) {
  if (scale.finite) return -1;
  const int end = g.ranks.count(), k = g.k, m = k + 1;
  double single = 0;
  for (int r = g.ranks.offset(1); r < g.ranks.offset(2) && r < end; r++)
    single += g.weights.at_rank(r);
  if (!isfinite(single)) return 0;
  if (m > g.ranks.max_size() || m > 16) return -1;
  // Each set of k+1 vertices: the weights of its subsets of 2 or more in
  // mask order, then added up bit by bit, as greedy_htree's queue does.
  const int first = g.ranks.offset(m),
            last = g.ranks.offset(m + 1) <= end ? g.ranks.offset(m + 1) : end;
  threads = std::max(1, std::min(threads, 64));
  std::vector<int64_t> bad(threads, -1);
  run_threads(threads, [&](int th) {
    std::vector<double> value((size_t)1 << m);
    int v[16], buf[16];
    int64_t span = ((int64_t)last - first + threads - 1) / threads;
    int64_t lo = first + span * th, hi = std::min<int64_t>(last, lo + span);
    for (int64_t r = lo; r < hi; r++) {
      g.ranks.unrank((int)r, v);
      for (int mask = 0; mask < 1 << m; mask++) {
        int n = 0;
        for (int i = 0; i < m; i++)
          if (mask >> i & 1) buf[n++] = v[i];
        value[mask] = n < 2 ? 0 : g.weights.at_rank(g.ranks.rank(buf, n));
      }
      for (int i = m - 1; i >= 0; i--)
        for (int mask = 0; mask < 1 << i; mask++) value[mask] += value[mask | 1 << i];
      if (!isfinite(value[0])) {
        bad[th] = r;
        return;
      }
    }
  });
  for (int64_t b : bad)
    if (b >= 0) return b;
  return -1;
}

void max_spanning_tree(const Whgraph &g, KTree &t) {
  ENSURE(CheckSite::none, g.k == 1);
  grow_ktree(g, 1, t);
}

void Search::reset(const KTree &t) {
  t_ = t;
  count_.clear();
  for (const IntVec &e : t_.edges) cover(e, 1);
}

ImproveResult improve(const Whgraph &g, KTree &t, double weight, const ImproveOptions &o) {
  ImproveResult res;
  const double floor = o.gain_floor >= 0 ? o.gain_floor : weight_scale(g).floor;
  if (t.k == 1 && o.max_moves != 0 && t.nv >= 2) {
    // The optimum at once: the maximum spanning tree, unless the start is as
    // heavy (within rounding; then the start stays, bytes and all). The
    // growth is one already.
    res.spanning = true;
    if (o.start_grown) {
      res.spanning_kept = true;
      return res;
    }
    KTree mst;
    max_spanning_tree(g, mst);
    if (true_weight(g, mst.edges) > weight + min_gain(weight, floor)) {
      std::vector<IntVec> a = sorted_edges(t), b = sorted_edges(mst);
      std::vector<IntVec> fresh;
      std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(fresh));
      res.moves = (int)fresh.size();
      t = std::move(mst);
    } else {
      res.spanning_kept = true;
    }
    return res;
  }
  Deadline own(o.time_limit, o.elapsed);
  Limits lim{o.deadline ? *o.deadline : own};
  int regrow_from = 0;
  Search search(g, std::move(t), o.threads, &lim.d);
  // Gains within rounding of zero are no improvement: they could cycle.
  double eps = min_gain(weight, floor);
  bool converged;
  double gained = 0;
  res.moves = descend(search, eps, o.max_moves, lim, regrow_from, gained, converged);
  weight += gained;
  // After a kick: the descent, then the round is kept if it ends heavier,
  // or else undone. Returns whether it was kept.
  auto settle_round = [&](const KTree &saved, double round_gain, int round_moves) {
    int budget = o.max_moves < 0 ? -1 : o.max_moves - res.moves - round_moves;
    if (budget < 0 && o.max_moves >= 0) budget = 0;
    int rg = regrow_from;
    round_moves += descend(search, eps, budget, lim, rg, round_gain, converged);
    if (converged && round_gain > eps) {
      res.moves += round_moves;
      weight += round_gain;
      eps = min_gain(weight, floor);
      regrow_from = rg;
      return true;
    }
    search.reset(saved);
    return false;
  };
  Lcg rng;
  uint64_t rng2 = 0x2545f4914f6cdd1dull;
  // Both kinds of rounds once; again, from the best so far and on along the
  // pseudo-random sequences, while the search has done little work: on small
  // inputs a round costs little, and more of them find better optima.
  for (int epoch = 0; converged && epoch < kEpochs && (epoch == 0 || search.work() < kEpochWork);
       epoch++) {
    for (int fails = 0; converged && fails < kIlsRounds && search.work() < kIlsWork;) {
      KTree saved = search.tree();
      double round_gain = 0;
      int round_moves = 0;
      for (int i = 0; i < kKickMoves + fails && lim.time_left(); i++) {
        std::vector<Move> all = search.all_moves();
        if (all.empty()) break;
        const Move &m = all[rng.next((uint32_t)all.size())];
        search.apply(m);
        round_gain += m.gain;
        round_moves++;
      }
      fails = settle_round(saved, round_gain, round_moves) ? 0 : fails + 1;
      progress("search", "rounds", fails, kIlsRounds);
    }
    // Then rounds whose kick is a random regrowth of a branch, of at most
    // kBranchKick hyperedges and one more for each round in a row that
    // failed: it moves a whole group of vertices at once, which the single
    // moves of the kicks above rarely do. The same acceptance,
    // kBranchKickRounds rounds and a work budget of its own (in the later
    // rounds of a small input, at least a share of kEpochWork).
    int64_t budget = std::min(kBranchKickWork, search.work() / 2);
    if (epoch > 0) budget = std::max(budget, kEpochWork / kEpochs);
    int64_t work_end = search.work() + budget;
    for (int fails = 0, round = 0;
         converged && fails < kIlsRounds && round < kBranchKickRounds && search.work() < work_end;
         round++) {
      if (!lim.time_left()) break;
      KTree saved = search.tree();
      double round_gain = 0;
      int round_moves = 0;
      Move kick;
      if (!search.random_regrow(kBranchKick + fails, rng2, kick)) {
        fails++;
        continue;
      }
      search.apply(kick);
      round_gain += kick.gain;
      round_moves++;
      fails = settle_round(saved, round_gain, round_moves) ? 0 : fails + 1;
      progress("search: branch kicks", "rounds", fails, kIlsRounds);
    }
  }
  res.timed_out = lim.timed_out;
  progress_clear();
  t = search.tree();
  return res;
}

std::vector<IntVec> sorted_edges(const KTree &t) {
  std::vector<IntVec> e = t.edges;
  std::sort(e.begin(), e.end());
  return e;
}
