// The local search of htree_improve: moves keep a hypertree and gain what
// they claim, the growth follows its rule, the search reaches the optimum
// of tiny inputs and does not depend on the number of threads.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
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

// From a poor start (a path-like hypertree), the search never ends lighter,
// and the thread count changes nothing.
TEST_F(ImproveTest, SameResultWhateverTheThreads) {
  for (int kk = 1; kk <= 3; kk++) {
    load(14, kk, random_weights(14, kk, 50 + kk));
    KTree a, b;
    grow_ktree(g(), 1, a);
    grow_ktree(g(), 4, b);
    EXPECT_EQ(a.edges, b.edges);
    double w = weight(a.edges);
    ImproveOptions o1, o4;
    o4.threads = 4;
    ImproveResult r1 = improve(g(), a, w, o1), r4 = improve(g(), b, w, o4);
    EXPECT_EQ(r1.moves, r4.moves);
    EXPECT_EQ(sorted_edges(a), sorted_edges(b));
    EXPECT_GE(weight(a.edges), w);
    expect_hypertree(a);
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
