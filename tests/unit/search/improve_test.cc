// The local search of htree_improve: moves keep a hypertree and gain what
// they claim, the growth follows its rule, the search reaches the optimum
// of tiny inputs and does not depend on the number of threads.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>

#include "base/error.h"
#include "hypertree/junction_tree.h"
#include "hypertree/true_weight.h"
#include "run_fixture.h"
#include "search/improve.h"

namespace {

using run_fixture::RunTest;

// Random weights for every subset, drawn once per file.
run_fixture::WeightFn random_weights(int nv, int k, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto table = std::make_shared<std::map<IntVec, double>>();
  for (const IntVec &v : run_fixture::all_subsets(nv, k)) (*table)[v] = u(rng);
  return [table](const IntVec &v) { return table->at(v); };
}

// Graham reduction, independent of the search: take away vertices that lie
// in one hyperedge only and hyperedges inside another; the hyperedges are
// acyclic exactly when nothing is left.
bool graham_acyclic(std::vector<IntVec> e) {
  bool changed = true;
  while (changed) {
    changed = false;
    std::map<int, int> count;
    for (const IntVec &h : e)
      for (int v : h) count[v]++;
    for (IntVec &h : e) {
      IntVec kept;
      for (int v : h)
        if (count[v] > 1) kept.push_back(v);
      if (kept.size() != h.size()) changed = true;
      h = kept;
    }
    for (size_t i = 0; i < e.size(); i++) {
      bool inside = e[i].empty();
      for (size_t j = 0; j < e.size() && !inside; j++)
        if (j != i && std::includes(e[j].begin(), e[j].end(), e[i].begin(), e[i].end()))
          inside = true;
      if (inside) {
        e.erase(e.begin() + i);
        changed = true;
        break;
      }
    }
  }
  return e.empty() || (e.size() == 1 && e[0].empty());
}

// A hypertree of width k on nv vertices, checked from scratch.
void expect_hypertree(const KTree &t) {
  ASSERT_EQ((int)t.edges.size(), t.nv - t.k);
  std::vector<IntVec> s = t.edges;
  std::sort(s.begin(), s.end());
  EXPECT_TRUE(std::adjacent_find(s.begin(), s.end()) == s.end());
  for (const IntVec &e : s) {
    EXPECT_EQ((int)e.size(), t.k + 1);
    EXPECT_TRUE(std::is_sorted(e.begin(), e.end()));
  }
  EXPECT_TRUE(graham_acyclic(t.edges));
  std::string why;
  EXPECT_TRUE(valid_ktree(t, &why)) << why;
}

// Cross-checks on: every applied move is checked to keep a hypertree and to
// gain what it claims; a failed one throws and fails the test.
class ImproveTest : public RunTest {
 protected:
  void SetUp() override {
    saved_cross_ = cross_checks();
    set_cross_checks(true);
  }
  void TearDown() override { set_cross_checks(saved_cross_); }
  // The true weight of a set of hyperedges of the whgraph loaded.
  double weight(const std::vector<IntVec> &edges) { return true_weight(g(), edges); }
  bool saved_cross_ = false;
};

// Every kind of move, chosen at random among all candidates (improving or
// not), keeps a hypertree, and its gain is the change of the true weight;
// so do the random regrowths of a branch that the search kicks with.
TEST_F(ImproveTest, EveryMoveKeepsAHypertreeAndGainsWhatItClaims) {
  std::mt19937 rng(7);
  uint64_t kick_rng = 1;
  int kinds[3] = {0, 0, 0}, random_regrows = 0;
  for (int round = 0; round < 12; round++) {
    int kk = 1 + round % 3, n = kk + 3 + round % 4;
    load(n, kk, random_weights(n, kk, 100 + round));
    KTree t;
    grow_ktree(g(), 1, t);
    expect_hypertree(t);
    Search s(g(), t, 1);
    for (int step = 0; step < 40; step++) {
      std::vector<Move> all = s.all_moves();
      std::vector<Move> rg = s.all_regrows(1000);
      all.insert(all.end(), rg.begin(), rg.end());
      Move kick;
      if (step % 3 == 2 && s.random_regrow(1 + step % 5, kick_rng, kick)) {
        EXPECT_LE(kick.branch.size(), (size_t)(1 + step % 5));
        all = {kick};
        random_regrows++;
      }
      if (all.empty()) break;
      const Move &m = all[rng() % all.size()];
      double before = weight(s.tree().edges);
      s.apply(m);
      double after = weight(s.tree().edges);
      EXPECT_NEAR(after - before, m.gain, 1e-9) << "kind " << m.kind;
      kinds[m.kind]++;
      expect_hypertree(s.tree());
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(kinds[Move::relocate], 0);
  EXPECT_GT(kinds[Move::separator], 0);
  EXPECT_GT(kinds[Move::regrow], 0);
  EXPECT_GT(random_regrows, 0);
}

// The gains of attaching a vertex to each k-subset of a hyperedge, found
// together, are attach_gain's, bit for bit.
TEST_F(ImproveTest, AttachGainsAreAttachGain) {
  std::mt19937 rng(3);
  for (int kk = 1; kk <= 4; kk++) {
    int n = kk + 4;
    load(n, kk, random_weights(n, kk, 200 + kk));
    for (int trial = 0; trial < 20; trial++) {
      std::vector<int> perm(n);
      for (int i = 0; i < n; i++) perm[i] = i;
      std::shuffle(perm.begin(), perm.end(), rng);
      IntVec e(perm.begin(), perm.begin() + kk + 1);
      std::sort(e.begin(), e.end());
      int v = perm[kk + 1];
      double gains[8];
      attach_gains(g(), v, e, gains);
      for (int j = 0; j <= kk; j++) {
        IntVec S;
        for (int i = 0; i <= kk; i++)
          if (i != j) S.push_back(e[i]);
        EXPECT_EQ(gains[j], attach_gain(g(), v, S.data(), kk)) << "k " << kk << " j " << j;
      }
    }
  }
}

// The growth on a hand-made file (every weight not named is 0):
// the heaviest triple is {0,3,4} (2 + 0.1 + 3 + 0.1 = 5.2, against 4 for
// {0,1,2}); then 2 joins {0,3} (w02 + w23 + w023 = 1.75, more than 1's best,
// 1); then 1 joins {0,2} (w01 + w12 + w012 = 3).
TEST_F(ImproveTest, GrowthFollowsTheRule) {
  std::map<IntVec, double> w = {{{0, 1}, 1},   {{1, 2}, 1},     {{0, 2}, 1},       {{0, 1, 2}, 1},
                                {{0, 3}, 2},   {{2, 3}, 0.5},   {{0, 2, 3}, 0.25}, {{3, 4}, 3},
                                {{0, 4}, 0.1}, {{0, 3, 4}, 0.1}};
  load(5, 2, [&](const IntVec &v) { return w.count(v) ? w[v] : 0.0; });
  KTree t;
  grow_ktree(g(), 1, t);
  std::vector<IntVec> want = {{0, 3, 4}, {0, 2, 3}, {0, 1, 2}};
  EXPECT_EQ(t.edges, want);
  expect_hypertree(t);
  KTree t4;
  grow_ktree(g(), 4, t4);
  EXPECT_EQ(t4.edges, want);
}

// All hypertrees of nv vertices and k = 2 by brute force: the heaviest
// true weight.
double brute_force_best(const Whgraph &g) {
  const int n = g.nv, kk = g.k;
  std::vector<IntVec> cand;
  for (const IntVec &v : run_fixture::all_subsets(n, kk))
    if ((int)v.size() == kk + 1) cand.push_back(v);
  int m = n - kk;
  double best = -INFINITY;
  std::vector<int> pick(m);
  for (int i = 0; i < m; i++) pick[i] = i;
  do {
    std::vector<IntVec> e;
    for (int i : pick) e.push_back(cand[i]);
    JunctionTree jt;
    Cycle cycle;
    int bad;
    if (build_junction_tree(n, e, jt, cycle) && running_intersection(n, e, jt.parent, bad)) {
      std::map<int, int> cov;
      for (const IntVec &h : e)
        for (int v : h) cov[v]++;
      if ((int)cov.size() == n) best = std::max(best, true_weight(g, e));
    }
  } while (next_subset(pick.data(), m, (int)cand.size()));
  return best;
}

TEST_F(ImproveTest, ReachesTheBruteForceOptimumOnTinyInputs) {
  int cases = 0, optimal = 0;
  for (int seed = 0; seed < 24; seed++) {
    int n = 5 + seed % 2;
    load(n, 2, random_weights(n, 2, 1000 + seed));
    double best = brute_force_best(g());
    KTree t;
    grow_ktree(g(), 1, t);
    double start = weight(t.edges);
    improve(g(), t, start, ImproveOptions());
    expect_hypertree(t);
    double got = weight(t.edges);
    EXPECT_GE(got, start);
    EXPECT_LE(got, best + 1e-12);
    cases++;
    if (got >= best - 1e-12) optimal++;
  }
  RecordProperty("optimal", optimal);
  printf("optimum reached on %d of %d tiny inputs\n", optimal, cases);
  // 24 of 24 when written (17 without the kicks of the iterated search).
  EXPECT_GE(optimal * 10, cases * 9);
}

// The search never ends lighter, and the thread count changes nothing: the
// same moves and the same hypertree for 1, 3 and 8 threads, also where the
// regrowths are scored in several windows (more links than one window) and
// from a start other than the growth.
TEST_F(ImproveTest, SameResultWhateverTheThreads) {
  for (int kk = 1; kk <= 3; kk++) {
    for (int n : {14, 38}) {
      if (kk == 3 && n > 14) continue;  // kept small: cross-checks recompute every weight
      load(n, kk, random_weights(n, kk, 50 + kk + n));
      KTree start;
      grow_ktree(g(), 1, start);
      if (kk == 1) {
        // A path, not a maximum spanning tree.
        std::vector<IntVec> e;
        std::vector<int> parent;
        for (int v = 0; v + 1 < n; v++) e.push_back({v, v + 1}), parent.push_back(v - 1);
        ktree_from_parents(n, 1, e, parent, start);
      }
      double w = weight(start.edges);
      std::vector<IntVec> first;
      int first_moves = -1;
      for (int threads : {1, 3, 8}) {
        KTree b;
        grow_ktree(g(), threads, b);
        KTree t = kk == 1 ? start : b;
        ImproveOptions o;
        o.threads = threads;
        ImproveResult r = improve(g(), t, w, o);
        expect_hypertree(t);
        EXPECT_GE(weight(t.edges), w);
        if (first_moves < 0) {
          first = sorted_edges(t);
          first_moves = r.moves;
        } else {
          EXPECT_EQ(sorted_edges(t), first) << "k " << kk << " nv " << n << " threads " << threads;
          EXPECT_EQ(r.moves, first_moves);
        }
      }
    }
  }
}

// Weights of about 1e5 beside weights below 1, with a total near 0: the
// rounding of the gains (about 1e-11) is far above 1e-12 of the weight, and
// moves of such gains used to go round for millions of moves. A gain counts
// only above 1e-12 of the largest weight, so every move gains that much, and
// the search ends at a local optimum.
TEST_F(ImproveTest, GainsOfRoundingOnlyAreNoMoves) {
  const double big[4] = {1e5 + 0.1, -1e5 + 0.3, 1e5 / 3, -1e5 / 7};
  for (unsigned seed = 0; seed < 6; seed++) {
    std::mt19937 rng(seed);
    std::map<IntVec, double> w;
    for (const IntVec &v : run_fixture::all_subsets(5, 2))
      w[v] = rng() % 2 ? big[rng() % 4] : std::uniform_real_distribution<double>(-1, 1)(rng);
    load(5, 2, [&](const IntVec &v) { return w[v]; });
    KTree t;
    grow_ktree(g(), 1, t);
    // Vertex 0's weight takes the start's weight to about 0.
    w[{0}] -= weight(t.edges);
    load(5, 2, [&](const IntVec &v) { return w[v]; });
    double start = weight(t.edges);
    EXPECT_LT(fabs(start), 1e-9);
    ImproveOptions o;
    ImproveResult r = improve(g(), t, start, o);
    expect_hypertree(t);
    double gained = weight(t.edges) - start;
    EXPECT_GE(gained, r.moves * 1e-12 * 1e5 - 1e-9)
        << "seed " << seed << ": " << r.moves << " moves gained " << gained;
  }
}

// At k = 1 the maximum spanning tree is the optimum: a start that is one is
// kept as it is, any other is replaced by one, whose weight is that of
// Kruskal's rule computed here.
TEST_F(ImproveTest, AtKOneTheMaximumSpanningTree) {
  const int n = 9;
  load(n, 1, random_weights(n, 1, 77));
  // Kruskal, independently: the pairs heaviest first, a union-find.
  std::vector<std::pair<double, IntVec>> pairs;
  for (const IntVec &v : run_fixture::all_subsets(n, 1))
    if (v.size() == 2) pairs.push_back({-g().weights.at_rank(g().ranks.rank(v)), v});
  std::sort(pairs.begin(), pairs.end());
  std::vector<int> root(n);
  for (int v = 0; v < n; v++) root[v] = v;
  std::function<int(int)> find = [&](int v) { return root[v] == v ? v : root[v] = find(root[v]); };
  std::vector<IntVec> mst;
  for (auto &p : pairs)
    if (find(p.second[0]) != find(p.second[1])) {
      root[find(p.second[0])] = find(p.second[1]);
      mst.push_back(p.second);
    }
  const double best = weight(mst);
  KTree grown;
  grow_ktree(g(), 1, grown);
  EXPECT_NEAR(weight(grown.edges), best, 1e-12);
  // A star at 0 is no maximum spanning tree of these weights.
  std::vector<IntVec> star;
  std::vector<int> parent;
  for (int v = 1; v < n; v++) star.push_back({0, v}), parent.push_back(v == 1 ? -1 : 0);
  KTree t;
  ktree_from_parents(n, 1, star, parent, t);
  ASSERT_LT(weight(star), best - 1e-9);
  ImproveResult r = improve(g(), t, weight(star), ImproveOptions());
  EXPECT_TRUE(r.spanning);
  EXPECT_FALSE(r.spanning_kept);
  EXPECT_NEAR(weight(t.edges), best, 1e-12);
  expect_hypertree(t);
  // Kept as it is: the grown tree, and the result just found.
  for (KTree *s : {&grown, &t}) {
    std::vector<IntVec> before = s->edges;
    r = improve(g(), *s, weight(s->edges), ImproveOptions());
    EXPECT_TRUE(r.spanning_kept);
    EXPECT_EQ(r.moves, 0);
    EXPECT_EQ(s->edges, before);
  }
}

// --max-moves stops the search after that many moves.
TEST_F(ImproveTest, MaxMovesStops) {
  load(12, 2, random_weights(12, 2, 9));
  KTree t;
  grow_ktree(g(), 1, t);
  KTree t0 = t;
  ImproveOptions o;
  o.max_moves = 0;
  EXPECT_EQ(improve(g(), t, weight(t.edges), o).moves, 0);
  EXPECT_EQ(t.edges, t0.edges);
  o.max_moves = 1;
  EXPECT_LE(improve(g(), t, weight(t.edges), o).moves, 1);
}

// A deadline that has passed cuts every scan short: the scans find no move,
// the growth still gives a hypertree, and a limit that passes during the
// search ends it soon after, with a hypertree no lighter than its start.
TEST_F(ImproveTest, TheDeadlineCutsTheScans) {
  load(12, 2, random_weights(12, 2, 5));
  Deadline passed(1e-9);
  while (!passed.passed()) {
  }
  KTree t;
  grow_ktree(g(), 2, t, &passed);
  expect_hypertree(t);
  Search s(g(), t, 2, &passed);
  Move m;
  int next = 0;
  EXPECT_FALSE(s.best_move(m));
  EXPECT_FALSE(s.first_regrow(1 << 30, -INFINITY, 0, m, next));
  EXPECT_TRUE(s.out_of_time());
  Search free_search(g(), t, 2);
  EXPECT_TRUE(free_search.best_move(m));
  EXPECT_FALSE(free_search.out_of_time());

  set_cross_checks(false);  // a search of some length
  load(40, 2, random_weights(40, 2, 6));
  grow_ktree(g(), 1, t);
  double w = weight(t.edges);
  ImproveOptions o;
  o.time_limit = 0.05;
  auto t0 = std::chrono::steady_clock::now();
  ImproveResult r = improve(g(), t, w, o);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  expect_hypertree(t);
  EXPECT_GE(weight(t.edges), w - 1e-9);
  if (r.timed_out) {
    EXPECT_LT(secs, 1.0);
  }
}

// A time limit already used up stops the search before its first move,
// and says so.
TEST_F(ImproveTest, TimeLimitStops) {
  load(10, 2, random_weights(10, 2, 11));
  KTree t;
  grow_ktree(g(), 1, t);
  KTree t0 = t;
  ImproveOptions o;
  o.time_limit = 1;
  o.elapsed = 2;
  ImproveResult r = improve(g(), t, weight(t.edges), o);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.moves, 0);
  EXPECT_EQ(t.edges, t0.edges);
}

}  // namespace
