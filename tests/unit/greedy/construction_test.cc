// The greedy construction, step by step: the builder's start on a whgraph
// read into the store, the Graham test of add_hedge, the coverage update of
// the queued priorities, the accumulated weights of fill_queue, and the
// greedy loop of run().
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "greedy/greedy.h"
#include "run_fixture.h"

namespace {

using run_fixture::by_size;
using run_fixture::RunTest;
using run_fixture::text;

// Weights of a few vertex lists, everything else by size.
run_fixture::WeightFn with_exceptions(std::vector<double> sizes, std::map<IntVec, double> except) {
  run_fixture::WeightFn base = by_size(sizes);
  return [base, except](const IntVec &v) {
    auto it = except.find(v);
    return it != except.end() ? it->second : base(v);
  };
}

std::vector<int> sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ---------------------------------------------------------------------------
// The store after reading.

class ConstructionRunState : public RunTest {
 protected:
  // in_hforest of every hyperedge, by index.
  std::vector<bool> flags() {
    std::vector<bool> f;
    for (int h = 0; h < g().nh; h++) f.push_back(b().in_hforest(h));
    return f;
  }
};

TEST_F(ConstructionRunState, ThreeVertexExampleFile) {
  load_text(run_fixture::kThreeExample);
  EXPECT_EQ(g().nv, 3);
  EXPECT_EQ(g().nh, 7);
  EXPECT_EQ(g().k, 1);
  EXPECT_DOUBLE_EQ(g().whgraph_weight, 10.5);
  EXPECT_DOUBLE_EQ(g().singleton_weight, 4.0);
  // The builder starts from the one-vertex hyperedges and their weight.
  EXPECT_DOUBLE_EQ(b().weight(), 4.0);
  EXPECT_EQ(flags(), std::vector<bool>({false, true, true, true, false, false, false}));

  // The record "2 2 0" is stored sorted.
  const std::vector<IntVec> lists = {{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}};
  const std::vector<double> w = {0.0, 1.5, 2.0, 0.5, 3.0, 1.0, 2.5};
  ASSERT_EQ(g().hedges.count(), 7);
  for (int i = 0; i < 7; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g().vertices(i), lists[i]);
    EXPECT_EQ(g().size_of(i), (int)lists[i].size());
    EXPECT_EQ(g().find(lists[i]), i);
    EXPECT_EQ(g().weight_of(i), w[i]);
  }
  EXPECT_EQ(b().accepted(), 0);
  EXPECT_EQ(b().reductions(), 0);
  EXPECT_EQ(b().leaves_reduced(), 0);
  EXPECT_EQ(b().taken_off_queue(), 0);
}

// ---------------------------------------------------------------------------
// Graham reduction.

class ConstructionGraham : public ConstructionRunState {
 protected:
  // Everything a rejected offer must leave as it was.
  struct Record {
    std::vector<std::vector<int>> incid;
    std::vector<int> leaves;
    std::vector<bool> flags;
    int nkh;
    double weight;
    std::vector<int> queue;
    bool operator==(const Record &o) const {
      return incid == o.incid && leaves == o.leaves && flags == o.flags && nkh == o.nkh &&
             weight == o.weight && queue == o.queue;
    }
  };
  Record record() {
    Record r;
    for (int v = 0; v < g().nv; v++) r.incid.push_back(b().incidence(v).members());
    r.leaves = b().leaves().members();
    r.flags = flags();
    r.nkh = b().accepted();
    r.weight = b().weight();
    r.queue = b().queue().slots();
    return r;
  }
};

TEST_F(ConstructionGraham, FirstHyperedgeTakesKLeaves) {
  struct Case {
    int nv, k;
    IntVec h;
  };
  const Case cases[] = {{4, 1, {1, 3}}, {7, 2, {2, 4, 6}}, {6, 3, {0, 2, 3, 5}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "k = " << c.k << ", h = " << text(c.h));
    load(c.nv, c.k, by_size({0, 1, 0, 0, 0}));
    prepare();
    int h = idx(c.h);
    double before = b().weight();
    EXPECT_TRUE(b().add_hedge(h, 2.5));
    EXPECT_EQ(b().leaves_reduced(), c.k);
    EXPECT_EQ(b().reductions(), 1);
    EXPECT_EQ(b().accepted(), 1);
    EXPECT_TRUE(b().in_hforest(h));
    EXPECT_EQ(b().weight(), before + 2.5);
    EXPECT_EQ(b().leaves().members(), c.h);  // all below 193: ascending
    for (int v = 0; v < g().nv; v++) {
      bool in_h = std::find(c.h.begin(), c.h.end(), v) != c.h.end();
      EXPECT_EQ(b().incidence(v).members(), in_h ? std::vector<int>{h} : std::vector<int>{}) << v;
    }
    EXPECT_EQ(b().hypertree(), std::vector<IntVec>{c.h});
  }
}

// A hyperforest built with add_hedge, then one offer.
TEST_F(ConstructionGraham, OfferToHyperforest) {
  struct Case {
    const char *what;
    int nv, k;
    std::vector<IntVec> forest;
    IntVec offered;
    bool accepted;
    int leaves_taken;
    std::vector<int> leaves_after;  // in visiting order
  };
  const Case cases[] = {
      // Leaf 0 first ({1} is dropped, 1 becomes a leaf), then leaf 1.
      {"path", 3, 1, {{0, 1}}, {1, 2}, true, 2, {0, 2}},
      // Every vertex then lies in two hyperedges: no leaf at all.
      {"triangle", 3, 1, {{0, 1}, {1, 2}}, {0, 2}, false, 0, {0, 2}},
      // Leaf 0 drops {1,2} into {1,2,3}; leaf 1 shrinks it to {2,3}; leaf 2
      // leaves {3}, which is dropped, and 3 goes without being counted.
      {"shared pair", 4, 2, {{0, 1, 2}}, {1, 2, 3}, true, 3, {0, 3}},
      // Leaves 1, 3, 5 leave {0,2}, {2,4}, {0,4} and no leaf.
      {"cycle of three", 6, 2, {{0, 1, 2}, {2, 3, 4}}, {0, 4, 5}, false, 3, {0, 1, 3, 4}},
      // 5 and 198 share bucket 5; 198, inserted last, heads the chain. It is
      // in the offered hyperedge, so one leaf ends the reduction (taking 5
      // first would free 100 and take two).
      {"bucket head 198", 200, 1, {{5, 100}}, {100, 198}, true, 1, {198, 5}},
      // Now 5 is inserted last and heads the chain; again one leaf.
      {"bucket head 5", 200, 1, {{100, 198}}, {5, 100}, true, 1, {5, 198}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    load(c.nv, c.k, by_size({0, 1, 1, 0}));
    prepare();
    for (const IntVec &f : c.forest) ASSERT_TRUE(b().add_hedge(idx(f), 0)) << text(f);
    int h = idx(c.offered);
    Record before = record();
    int reductions = b().reductions();
    int64_t taken = b().leaves_reduced();

    EXPECT_EQ(b().add_hedge(h, 7.0), c.accepted);
    EXPECT_EQ(b().reductions(), reductions + 1);
    EXPECT_EQ(b().leaves_reduced() - taken, c.leaves_taken);
    EXPECT_EQ(b().leaves().members(), c.leaves_after);
    if (!c.accepted) {
      EXPECT_TRUE(record() == before);
      continue;
    }
    EXPECT_TRUE(b().in_hforest(h));
    EXPECT_EQ(b().accepted(), before.nkh + 1);
    EXPECT_EQ(b().weight(), before.weight + 7.0);
    for (int v : c.offered) EXPECT_TRUE(b().incidence(v).contains(h)) << v;
  }
}

TEST_F(ConstructionGraham, SharedVertexHoldsBothHyperedges) {
  load(3, 1, by_size({0, 1, 1}));
  prepare();
  ASSERT_TRUE(b().add_hedge(idx({0, 1}), 0));
  ASSERT_TRUE(b().add_hedge(idx({1, 2}), 0));
  EXPECT_EQ(sorted(b().incidence(1).members()), sorted({idx({0, 1}), idx({1, 2})}));
  EXPECT_EQ(b().incidence(0).members(), std::vector<int>{idx({0, 1})});
  EXPECT_EQ(b().incidence(2).members(), std::vector<int>{idx({1, 2})});
  // The hypertree comes out in record order.
  EXPECT_EQ(b().hypertree(), (std::vector<IntVec>{{0, 1}, {1, 2}}));
}

// ---------------------------------------------------------------------------
// Coverage update.

class ConstructionCoverage : public ConstructionRunState {
 protected:
  // Queues v with its accumulated weight, from the weights of the file.
  void push_acc(const IntVec &v) {
    pq().push(idx(v), run_fixture::tree_order_sum(
                          [this](const IntVec &s) { return g().weight_of(idx(s)); }, v));
  }
  pqueue &pq() { return b().queue(); }
  double prio(const IntVec &v) { return pq().get_priority(idx(v)); }
  std::vector<int> indices(const std::vector<IntVec> &lists) {
    std::vector<int> out;
    for (const IntVec &v : lists) out.push_back(idx(v));
    return out;
  }
};

// Four vertices, k = 2, pairs weigh 1 and triples 0: each triple starts at 3.
TEST_F(ConstructionCoverage, FirstPickLowersEachOtherTripleOnce) {
  load(4, 2, by_size({0, 0, 1, 0}));
  prepare();
  const IntVec ta = {0, 1, 2}, tb = {0, 1, 3}, tc = {0, 2, 3}, td = {1, 2, 3};
  for (const IntVec &t : {ta, tb, tc, td}) push_acc(t);
  for (const IntVec &t : {ta, tb, tc, td}) EXPECT_EQ(prio(t), 3);
  ASSERT_EQ(pq().pop(), idx(ta));
  // d took the top and sank below the right one of its two equal children.
  ASSERT_EQ(pq().slots(), indices({tc, tb, td}));
  ASSERT_TRUE(b().add_hedge(idx(ta), 3));

  EXPECT_EQ(prio(tb), 2);  // for 01
  EXPECT_EQ(prio(tc), 2);  // for 02
  EXPECT_EQ(prio(td), 2);  // for 12
  for (const IntVec &s : {IntVec{0, 1}, IntVec{0, 2}, IntVec{1, 2}})
    EXPECT_TRUE(b().in_hforest(idx(s))) << text(s);
  for (const IntVec &s : {IntVec{0, 3}, IntVec{1, 3}, IntVec{2, 3}})
    EXPECT_FALSE(b().in_hforest(idx(s))) << text(s);
  // From c b d: 01 lowers b in slot 1 (a leaf); 02 lowers c at the top, which
  // sinks below d (3 > 2); 12 lowers d at the top, which sinks below the
  // right one of two equal children. Covering 12, 02, 01 would end in d c b,
  // and 01, 12, 02 in d b c.
  EXPECT_EQ(pq().slots(), indices({tc, tb, td}));
}

// Two queued triples of equal priority; 01 weighs 0 and is in 013 only.
TEST_F(ConstructionCoverage, ZeroWeightSubsetSinksItsSupersets) {
  load(5, 2, with_exceptions({0, 0, 1, 0}, {{{0, 1}, 0.0}, {{0, 1, 3}, 1.0}}));
  prepare();
  push_acc({0, 1, 3});  // 0 + 1 + 1 + 1
  push_acc({1, 3, 4});  // 1 + 1 + 1 + 0
  ASSERT_EQ(prio({0, 1, 3}), 3);
  ASSERT_EQ(prio({1, 3, 4}), 3);
  ASSERT_EQ(pq().slots(), indices({{0, 1, 3}, {1, 3, 4}}));
  ASSERT_TRUE(b().add_hedge(idx({0, 1, 2}), 0));
  EXPECT_TRUE(b().in_hforest(idx({0, 1})));
  EXPECT_EQ(prio({0, 1, 3}), 3);
  EXPECT_EQ(prio({1, 3, 4}), 3);
  EXPECT_EQ(pq().slots(), indices({{1, 3, 4}, {0, 1, 3}}));  // the next pick changes
}

// 01 weighs -1: its supersets keep their priorities and places.
TEST_F(ConstructionCoverage, NegativeWeightSubsetIsFlaggedButNotSubtracted) {
  load(5, 2, with_exceptions({0, 0, 1, 0}, {{{0, 1}, -1.0}, {{1, 3, 4}, -2.0}}));
  prepare();
  push_acc({0, 1, 3});  // -1 + 1 + 1
  push_acc({0, 1, 4});  // -1 + 1 + 1
  push_acc({1, 3, 4});  // 1 + 1 + 1 - 2
  const std::vector<int> layout = indices({{0, 1, 3}, {0, 1, 4}, {1, 3, 4}});
  ASSERT_EQ(pq().slots(), layout);
  ASSERT_TRUE(b().add_hedge(idx({0, 1, 2}), 0));
  for (const IntVec &s : {IntVec{0, 1}, IntVec{0, 2}, IntVec{1, 2}})
    EXPECT_TRUE(b().in_hforest(idx(s))) << text(s);
  EXPECT_EQ(prio({0, 1, 3}), 1);
  EXPECT_EQ(prio({0, 1, 4}), 1);
  EXPECT_EQ(prio({1, 3, 4}), 1);
  EXPECT_EQ(pq().slots(), layout);
}

TEST_F(ConstructionCoverage, CoveredSubsetIsSubtractedOnce) {
  load(5, 2, by_size({0, 0, 1, 0}));
  prepare();
  push_acc({0, 1, 4});
  push_acc({0, 3, 4});
  ASSERT_TRUE(b().add_hedge(idx({0, 1, 2}), 0));
  EXPECT_EQ(prio({0, 1, 4}), 2);  // for 01
  EXPECT_EQ(prio({0, 3, 4}), 3);
  ASSERT_TRUE(b().add_hedge(idx({0, 1, 3}), 0));  // 01 again, 03 and 13 new
  EXPECT_EQ(prio({0, 1, 4}), 2);
  EXPECT_EQ(prio({0, 3, 4}), 2);  // for 03
  EXPECT_TRUE(b().in_hforest(idx({0, 3})));
  EXPECT_TRUE(b().in_hforest(idx({1, 3})));
}

// k = 3, hv = abcd = 0123. For each pair of subsets s1, s2 that follow each
// other in the visiting order, only s1 and s2 weigh 0 and every other subset
// of hv weighs -1 (which sifts nothing). Probe p1 contains s1, p2 contains
// s2 and not s1, both queued at one priority, p1 on top. Covering s1 sinks p1
// below p2, then covering s2 sinks p2 back below p1: the layout ends p1 p2.
// In the other order p2, still in a leaf slot, stays put and p1 ends below.
// When s2 lies inside s1, p1 holds both; the supersets of s2 are reached in
// ascending order, p1 (in the leaf slot by then) before p2, and the layout
// again ends p1 p2 only if s1 came first.
TEST_F(ConstructionCoverage, SubsetsVisitedIncludingLeadingVertexFirst) {
  const IntVec hv = {0, 1, 2, 3};
  const std::vector<IntVec> order = {{0, 1, 2}, {0, 1, 3}, {0, 1}, {0, 2, 3}, {0, 2},
                                     {0, 3},    {1, 2, 3}, {1, 2}, {1, 3},    {2, 3}};
  auto probe = [](IntVec s) {
    s.push_back(4);
    if (s.size() < 4) s.push_back(5);
    return s;
  };
  for (size_t n = 0; n + 1 < order.size(); n++) {
    const IntVec &s1 = order[n], &s2 = order[n + 1];
    SCOPED_TRACE(testing::Message() << text(s1) << " before " << text(s2));
    load(6, 3, [&](const IntVec &v) {
      if (v == s1 || v == s2) return 0.0;
      bool in_hv =
          v.size() >= 2 && v.size() <= 3 && std::includes(hv.begin(), hv.end(), v.begin(), v.end());
      return in_hv ? -1.0 : 0.0;
    });
    prepare();
    int p1 = idx(probe(s1)), p2 = idx(probe(s2));
    pq().push(p1, 5.0);
    pq().push(p2, 5.0);
    ASSERT_TRUE(b().add_hedge(idx(hv), 0));
    EXPECT_EQ(pq().slots(), std::vector<int>({p1, p2}));
    EXPECT_EQ(pq().get_priority(p1), 5.0);
    EXPECT_EQ(pq().get_priority(p2), 5.0);
  }
  // All ten are covered, nothing else.
  for (int i = 0; i < g().nh; i++) {
    const IntVec v = g().vertices(i);
    bool covered = std::find(order.begin(), order.end(), v) != order.end();
    EXPECT_EQ(b().in_hforest(i), covered || v.size() == 1 || v == hv) << text(v);
  }
}

// ---------------------------------------------------------------------------
// The seed.

class ConstructionSeed : public ConstructionRunState {};

// A seed hyperedge that closes a cycle with those before it goes back into
// the queue and is retried after the last: {0,4,5} closes the cycle 0-2-4
// of {0,1,2} and {2,3,4}, and fits once {0,2,4} is in. The run then has
// nothing left to add.
TEST_F(ConstructionSeed, ADeferredHyperedgeFitsAfterALaterOne) {
  load(6, 2, by_size({0, 1, 1, 1}));
  ASSERT_TRUE(b().fill_queue().ok());
  const std::vector<IntVec> seed = {{0, 1, 2}, {2, 3, 4}, {0, 4, 5}, {0, 2, 4}};
  std::vector<int> hyperedges;
  for (const IntVec &e : seed) hyperedges.push_back(idx(e));
  ASSERT_TRUE(b().apply_seed(hyperedges, {1, 2, 3, 4}).ok());
  EXPECT_EQ(b().accepted(), 4);
  for (int h : hyperedges) EXPECT_FALSE(b().queue().contains(h));
  std::vector<IntVec> want = seed;
  std::sort(want.begin(), want.end(),
            [this](const IntVec &x, const IntVec &y) { return idx(x) < idx(y); });
  EXPECT_EQ(b().hypertree(), want);
  int picks = 0;
  ASSERT_TRUE(b().run([&](int, double) { picks++; }).ok());
  EXPECT_EQ(picks, 0);
  EXPECT_EQ(b().hypertree(), want);
}

// A seed that never fits is an Error naming the record of the seed file
// that gave the first hyperedge left over.
TEST_F(ConstructionSeed, ASeedWithACycleIsAnError) {
  load(3, 1, by_size({0, 1, 1}));
  ASSERT_TRUE(b().fill_queue().ok());
  Status s = b().apply_seed({idx({0, 1}), idx({1, 2}), idx({0, 2})}, {5, 6, 7});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind, Error::input);
  EXPECT_EQ(s.error().site, CheckSite::hseed_cycle);
  EXPECT_EQ(s.error().what, "seed record 7: [0;2] closes a cycle with the other seed hyperedges");
}

// ---------------------------------------------------------------------------
// Accumulated weight and the greedy loop.

class ConstructionGreedy : public RunTest {
 protected:
  // Fills the queue and runs the loop; returns the picks as the tool's
  // "picked" lines give them.
  std::string run_greedy() {
    std::ostringstream picks;
    Status s = b().fill_queue();
    EXPECT_TRUE(s.ok()) << s.error().what;
    if (s.ok())
      s = b().run([&](int h, double p) {
        picks << "picked " << g().vertices(h) << "; add " << p << " weight\n";
      });
    EXPECT_TRUE(s.ok()) << s.error().what;
    return picks.str();
  }
  pqueue &pq() { return b().queue(); }
};

// hv = (x, y, z) = (0, 1, 2). The sum is (0 + w(yz)) + (w(xz) + (w(xy) +
// w(xyz))): with xy = 1, xz = -1e17, yz = 1, xyz = 1e17 that is
// 1 + (-1e17 + 1e17) = 1 in doubles, since 1e17 + 1 rounds to 1e17. Pairs
// then triple would give 0, exact arithmetic 2. Sets of fewer than two
// vertices never count.
TEST_F(ConstructionGreedy, AccumulatedWeightSumsInTreeOrder) {
  load(3, 2,
       with_exceptions({500, 1000},
                       {{{0, 1}, 1.0}, {{0, 2}, -1e17}, {{1, 2}, 1.0}, {{0, 1, 2}, 1e17}}));
  ASSERT_TRUE(b().fill_queue().ok());
  EXPECT_EQ(pq().get_priority(idx({0, 1, 2})), 1.0);
  EXPECT_EQ(pq().size(), 1);
}

// fill_queue takes each maximal hyperedge's accumulated weight in the same
// order of additions whatever its size: the sizes of 2 to 5 vertices and
// those above, each on weights whose sum depends on that order (terms of
// magnitudes 1e17 and 1 with both signs), against the sum formed here in
// the documented order.
TEST_F(ConstructionGreedy, AccumulatedWeightsInTreeOrderForEverySize) {
  for (int k = 1; k <= 6; k++) {
    const int nv = k + 2;
    SCOPED_TRACE("k = " + std::to_string(k));
    auto weight = [](const IntVec &v) {
      if (v.size() < 2) return 0.0;
      unsigned h = 17;
      for (int x : v) h = h * 31 + (unsigned)x;
      double mag = h % 3 == 0 ? 1e17 : h % 3 == 1 ? 1.0 : 3.0;
      return (h >> 3) % 2 ? mag : -mag;
    };
    load(nv, k, weight);
    ASSERT_TRUE(b().fill_queue().ok());
    int maximal = 0;
    for (int h = 0; h < g().nh; h++) {
      if (g().size_of(h) != k + 1) continue;
      maximal++;
      IntVec hv = g().vertices(h);
      EXPECT_EQ(pq().get_priority(h), run_fixture::tree_order_sum(weight, hv)) << text(hv);
    }
    EXPECT_EQ(pq().size(), maximal);
  }
}

// A priority that adds up beyond the range of a double is an Error of
// fill_queue, naming the hyperedge; nothing is queued after it.
TEST_F(ConstructionGreedy, APriorityBeyondTheRangeOfADoubleIsAnError) {
  load(3, 1, with_exceptions({0, 0}, {{{0, 1}, 1e308}, {{1, 2}, -1.7e308}, {{0, 2}, 1e308}}));
  ASSERT_TRUE(b().fill_queue().ok());  // k = 1: each priority is one weight
  load(3, 2, with_exceptions({0, 0}, {{{0, 1}, 1e308}, {{0, 2}, 1e308}, {{0, 1, 2}, 0}}));
  Status s = b().fill_queue();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().site, CheckSite::queue_weight_finite);
  EXPECT_EQ(s.error().kind, Error::input);
  EXPECT_EQ(s.error().what, "hyperedge " + std::to_string(idx({0, 1, 2})) +
                                ": the weights of its subsets add up beyond the range of a double");
}

TEST_F(ConstructionGreedy, FourVertexExample) {
  load(4, 2, by_size({0, 0.5, 1, 0}));
  EXPECT_EQ(run_greedy(),
            "picked [0;1;2]; add 3 weight\n"
            "picked [0;2;3]; add 2 weight\n");
  EXPECT_EQ(b().accepted(), 2);
  EXPECT_EQ(b().taken_off_queue(), 2);
  EXPECT_EQ(b().reductions(), 2);
  EXPECT_EQ(b().weight(), 4 * 0.5 + 3 + 2);
  EXPECT_EQ(b().leaves().members(), std::vector<int>({1, 3}));
  EXPECT_EQ(b().hypertree(), (std::vector<IntVec>{{0, 1, 2}, {0, 2, 3}}));
  // 023 covered 03 and 23, taking one more off each of the two left.
  EXPECT_EQ(pq().size(), 2);
  EXPECT_EQ(pq().get_priority(idx({0, 1, 3})), 1);
  EXPECT_EQ(pq().get_priority(idx({1, 2, 3})), 1);
  for (const IntVec &s : {IntVec{0, 1}, IntVec{0, 2}, IntVec{1, 2}, IntVec{0, 3}, IntVec{2, 3}})
    EXPECT_TRUE(b().in_hforest(idx(s))) << text(s);
  EXPECT_FALSE(b().in_hforest(idx({1, 3})));
}

// With k = 1 nothing lies between the vertices and the edges, so the edges
// come out by their own weights: 12, 01, then 02 is refused (it closes the
// triangle) and 23 completes the tree. Records in reverse order.
TEST_F(ConstructionGreedy, KOneOffersEdgesByWeight) {
  std::vector<IntVec> order = run_fixture::all_subsets(4, 1);
  std::reverse(order.begin(), order.end());
  load(4, 1,
       with_exceptions(
           {0, 0}, {{{0, 1}, 5}, {{0, 2}, 4}, {{0, 3}, 1}, {{1, 2}, 6}, {{1, 3}, 2}, {{2, 3}, 3}}),
       order);
  EXPECT_EQ(run_greedy(),
            "picked [1;2]; add 6 weight\n"
            "picked [0;1]; add 5 weight\n"
            "picked [2;3]; add 3 weight\n");
  EXPECT_EQ(b().accepted(), 3);
  EXPECT_EQ(b().taken_off_queue(), 4);
  EXPECT_EQ(b().reductions(), 4);
  EXPECT_EQ(b().weight(), 14);
  EXPECT_FALSE(b().in_hforest(idx({0, 2})));
  EXPECT_EQ(pq().size(), 2);
  EXPECT_EQ(pq().get_priority(idx({1, 3})), 2);
  EXPECT_EQ(pq().get_priority(idx({0, 3})), 1);
}

// The run of the three-vertex example file: 01 (3.0) then 12 (2.5).
TEST_F(ConstructionGreedy, ThreeVertexExampleRun) {
  load_text("3 7 1\n0 0.0\n1 0 1.5\n1 1 2.0\n1 2 0.5\n2 0 1 3.0\n2 2 0 1.0\n2 1 2 2.5\n");
  EXPECT_EQ(run_greedy(),
            "picked [0;1]; add 3 weight\n"
            "picked [1;2]; add 2.5 weight\n");
  EXPECT_EQ(b().accepted(), 2);
  EXPECT_DOUBLE_EQ(b().weight(), 9.5);
  EXPECT_DOUBLE_EQ(b().weight() - g().singleton_weight, 5.5);
}

// A queue that runs dry. nv = 11, k = 4, records by size, every weight 0
// except the 25 below. 13579 and 1489A (A = vertex 10) start at 10 each
// (13579: 157 + 159 + 357 + 359 + 1379 + 1579 + 3579 = 1 + 2 + 1 + 1 + 2 + 2
// + 1) and are picked first, the lower index first. They share only 1 and 9,
// so 0123A keeps its 7 (03A 2, 13A 1, 0123 1, 013A 2, 0123A 1) and is offered
// next, ahead of 1239A (also 7: 29 2, 13A 1, 29A 1, 39A 2, 239A 1) by its
// lower index. It is refused: 3 and 9 share 13579, 9 and A share 1489A, A and
// 3 would share 0123A, and no hyperedge holds all three, a cycle. 1239A,
// picked next, holds 3, 9 and A, after which 0123A would fit, but a refused
// hyperedge is not offered again in its round. 0236A (03A 2, 26A 2, 36A 2,
// 0236 1) follows at 7, then two more at 0 as the queue's ties give them
// (tests/property/replay_greedy.py, which replays the rules apart from this
// code, gives these two), and every other hyperedge is refused on its turn:
// all 462 maximal hyperedges leave the queue with only 6 of the 7 in. The
// refill puts the 456 refused ones back; 0123A, now at 4 (13A and 03A are
// covered by 1239A and 0236A), comes out on top and fits. The total, 38, is
// also what the covered subsets of the seven weigh when counted once each.
TEST_F(ConstructionGreedy, DryQueueIsFilledAgain) {
  load(11, 4, with_exceptions({0}, {{{2, 9}, 2},          {{0, 3, 10}, 2},   {{1, 3, 10}, 1},
                                    {{1, 5, 7}, 1},       {{1, 5, 9}, 2},    {{1, 8, 10}, 2},
                                    {{2, 6, 10}, 2},      {{2, 9, 10}, 1},   {{3, 5, 7}, 1},
                                    {{3, 5, 9}, 1},       {{3, 6, 10}, 2},   {{3, 9, 10}, 2},
                                    {{4, 8, 9}, 2},       {{0, 1, 2, 3}, 1}, {{0, 1, 3, 10}, 2},
                                    {{0, 2, 3, 6}, 1},    {{1, 2, 3, 6}, 2}, {{1, 3, 7, 9}, 2},
                                    {{1, 4, 8, 10}, 2},   {{1, 5, 7, 9}, 2}, {{1, 8, 9, 10}, 2},
                                    {{2, 3, 9, 10}, 1},   {{3, 5, 7, 9}, 1}, {{0, 1, 2, 3, 10}, 1},
                                    {{1, 4, 8, 9, 10}, 2}}));
  EXPECT_EQ(run_greedy(),
            "picked [1;3;5;7;9]; add 10 weight\n"
            "picked [1;4;8;9;10]; add 10 weight\n"
            "picked [1;2;3;9;10]; add 7 weight\n"
            "picked [0;2;3;6;10]; add 7 weight\n"
            "picked [1;2;4;9;10]; add 0 weight\n"
            "picked [1;2;3;5;9]; add 0 weight\n"
            "picked [0;1;2;3;10]; add 4 weight\n");
  EXPECT_EQ(b().accepted(), 7);
  EXPECT_EQ(b().taken_off_queue(), 462 + 1);
  EXPECT_EQ(b().weight(), 38);
  EXPECT_EQ(pq().size(), 455);
}

}  // namespace
