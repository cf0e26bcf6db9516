// The pieces of the learner: cliques of chordal graphs, the stepwise search
// and the thinning against exhaustive answers on small graphs, the scores
// counted when asked against those of a full count, the folds, and the
// in-memory fit against the definition of its estimates.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "entropy/scores.h"
#include "formats/samples.h"
#include "formats/whgraph_file.h"
#include "hypertree/junction_tree.h"
#include "hypertree/true_weight.h"
#include "learn/learner.h"
#include "learn/subset_scores.h"
#include "learn/thin.h"
#include "model/table_fit.h"

namespace {

// A table where x1 copies x0 most of the time, x2 depends weakly on x1, x3
// is noise with many categories, and x4 is one value throughout.
SampleTable small_table(int64_t n, uint64_t seed = 7) {
  std::string text = "x0,x1,x2,x3,x4\n";
  uint64_t x = seed;
  auto next = [&](int m) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return (int)((x >> 33) % (uint64_t)m);
  };
  for (int64_t i = 0; i < n; i++) {
    int a = next(3);
    int b = next(10) < 8 ? a : next(3);
    int c = next(10) < 3 ? b % 2 : next(2);
    int d = next(12);
    text += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
            std::to_string(d) + ",k\n";
  }
  SampleTable t;
  EXPECT_TRUE(parse_samples(text, "small", true, t).ok());
  return t;
}

bool is_hyperforest(int nv, int k, const std::vector<IntVec> &edges) {
  for (const IntVec &e : edges)
    if (e.size() < 2 || (int)e.size() > k + 1 || !std::is_sorted(e.begin(), e.end())) return false;
  JunctionTree jt;
  Cycle cycle;
  int bad;
  return build_junction_tree(nv, edges, jt, cycle) &&
         running_intersection(nv, edges, jt.parent, bad);
}

// Every graph on nv vertices (as an edge mask), kept when chordal with
// cliques of at most k+1 vertices: its cliques.
std::vector<std::vector<IntVec>> all_forests(int nv, int k) {
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < nv; a++)
    for (int b = a + 1; b < nv; b++) pairs.push_back({a, b});
  std::vector<std::vector<IntVec>> out;
  for (uint32_t mask = 0; mask < (1u << pairs.size()); mask++) {
    std::vector<IntVec> adj(nv);
    for (size_t i = 0; i < pairs.size(); i++)
      if (mask >> i & 1) {
        adj[pairs[i].first].push_back(pairs[i].second);
        adj[pairs[i].second].push_back(pairs[i].first);
      }
    for (IntVec &l : adj) std::sort(l.begin(), l.end());
    std::vector<IntVec> c = maximal_cliques(adj);
    // Chordal exactly when the cliques found have a junction tree whose
    // graph is the graph itself.
    if (!is_hyperforest(nv, k, c) || graph_of(nv, c) != adj) continue;
    out.push_back(c);
  }
  return out;
}

TEST(Learn, MaximalCliquesOfChordalGraphs) {
  // Two triangles sharing an edge, a pendant vertex and an isolated one.
  std::vector<IntVec> adj = graph_of(6, {{0, 1, 2}, {1, 2, 3}, {3, 4}});
  EXPECT_EQ(maximal_cliques(adj), (std::vector<IntVec>{{0, 1, 2}, {1, 2, 3}, {3, 4}}));
  // The 2-trees and trees among all graphs of 4 vertices: 1 + 6 + 15 + ... chordal graphs.
  int chordal = (int)all_forests(4, 3).size();
  EXPECT_EQ(chordal, 61);  // of the 64 graphs, the three 4-cycles are not chordal
  EXPECT_EQ((int)all_forests(4, 1).size(), 38);  // forests on 4 labelled vertices
}

TEST(Learn, StepwiseAtWidthOneIsTheBestForest) {
  // With pair gains w(uv) = f(uv) - f(u) - f(v) and f of larger sets
  // irrelevant at k = 1, the best forest takes the positive edges of a
  // maximum spanning forest: compared with every forest on 5 vertices.
  for (uint64_t seed = 1; seed <= 20; seed++) {
    std::map<IntVec, double> f;
    uint64_t x = seed;
    auto draw = [&] {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      return ((double)(x >> 11) / 9007199254740992.0) * 2 - 1;
    };
    for (int a = 0; a < 5; a++) f[{a}] = draw();
    for (int a = 0; a < 5; a++)
      for (int b = a + 1; b < 5; b++) f[{a, b}] = f[{a}] + f[{b}] + draw();
    SetScore score = [&](const IntVec &s) { return s.empty() ? 0.0 : f.at(s); };
    double best = -INFINITY;
    for (const std::vector<IntVec> &c : all_forests(5, 1))
      best = std::max(best, forest_score(5, c, score));
    std::vector<IntVec> got = stepwise_hyperforest(5, 1, {}, score, 1e-12);
    EXPECT_TRUE(is_hyperforest(5, 1, got));
    EXPECT_NEAR(forest_score(5, got, score), best, 1e-12) << "seed " << seed;
  }
}

TEST(Learn, StepwiseAndThinningOnRealScores) {
  // On the scores of a table: valid hyperforests of width k, never below
  // their start, and the forest's score is the true weight of the whgraph
  // of the same scores (the Moebius identity).
  SampleTable t = small_table(400);
  for (ScoreForm::Kind kind : {ScoreForm::bic, ScoreForm::bdeu, ScoreForm::ll}) {
    ScoreForm form;
    form.kind = kind;
    if (kind == ScoreForm::ll) {
      form.smoothing = ScoreForm::lidstone;
      form.alpha = 0.5;
    }
    for (int k = 1; k <= 3; k++) {
      SubsetScores scores(t, RowSet(), {form});
      SetScore f = [&](const IntVec &s) { return scores.f(0, s); };
      std::vector<IntVec> full;
      for (int v = k; v < t.nv; v++) {
        IntVec e;
        for (int u = v - k; u <= v; u++) e.push_back(u);
        full.push_back(e);  // a path of (k+1)-cliques: a k-tree
      }
      int deleted;
      std::vector<IntVec> thin = thin_hyperforest(t.nv, full, f, 1e-9, deleted);
      std::vector<IntVec> step = stepwise_hyperforest(t.nv, k, full, f, 1e-9);
      std::vector<IntVec> empty = stepwise_hyperforest(t.nv, k, {}, f, 1e-9);
      for (const auto *c : {&thin, &step, &empty}) EXPECT_TRUE(is_hyperforest(t.nv, k, *c));
      EXPECT_GE(forest_score(t.nv, thin, f), forest_score(t.nv, full, f) - 1e-9);
      EXPECT_GE(forest_score(t.nv, step, f), forest_score(t.nv, thin, f) - 1e-9);
      // The constant column x4 joins nothing under a penalised score.
      if (kind != ScoreForm::ll) {
        for (const IntVec &e : empty) EXPECT_EQ(std::count(e.begin(), e.end(), 4), 0);
      }

      SubsetRanks idx;
      idx.init(t.nv, k + 1);
      Whgraph g;
      ASSERT_TRUE(whgraph_from_weights(
                      t.nv, k,
                      [&](const int *v, int s) {
                        double w = 0;
                        for (int mask = 0; mask < 1 << s; mask++) {
                          IntVec sub;
                          for (int i = 0; i < s; i++)
                            if (mask >> i & 1) sub.push_back(v[i]);
                          w += ((s - (int)sub.size()) % 2 ? -1 : 1) * f(sub);
                        }
                        return w;
                      },
                      "test", g)
                      .ok());
      const double scale = fabs(forest_score(t.nv, step, f)) + 1;
      EXPECT_NEAR(true_weight(g, step), forest_score(t.nv, step, f), 1e-9 * scale);
    }
  }
}

TEST(Learn, CountedWhenAskedEqualsTheFullCount) {
  SampleTable t = small_table(300);
  RowSet rows;
  for (uint32_t i = 0; i < 300; i += 3) rows.push_back(i);
  rows.push_back(301 % 300);
  std::sort(rows.begin(), rows.end());
  // The table of those rows, counted in full.
  SampleTable part;
  part.nv = t.nv;
  part.n = (int64_t)rows.size();
  part.ncat = t.ncat;
  part.categories = t.categories;
  part.codes.resize(t.nv);
  for (int v = 0; v < t.nv; v++)
    for (uint32_t r : rows) part.codes[v].push(t.codes[v][r]);
  std::vector<ScoreForm> forms(4);
  forms[1].kind = ScoreForm::bic;
  forms[2].kind = ScoreForm::bdeu;
  forms[2].ess = 3;
  forms[3].smoothing = ScoreForm::bdeu_smoothing;
  forms[3].ess = 2;
  SubsetScores lazy(t, rows, forms);
  SubsetRanks idx;
  idx.init(t.nv, 3);
  for (size_t w = 0; w < forms.size(); w++) {
    CountConfig cfg;
    int stat = request_statistic(forms[w], cfg);
    SubsetStatistics st = subset_statistics(part, idx, cfg);
    std::vector<double> f = clique_scores(forms[w], part, idx, st, stat);
    for (int r = 1; r < idx.count(); r++) {
      IntVec s;
      idx.unrank(r, s);
      EXPECT_NEAR(lazy.f((int)w, s), f[r], 1e-9 * (1 + fabs(f[r]))) << w << " " << r;
    }
  }
}

TEST(Learn, FoldsAreBalancedAndFixed) {
  for (int64_t n : {1, 7, 100, 1001}) {
    std::vector<int> a = fold_of_rows(n, 5), b = fold_of_rows(n, 5);
    EXPECT_EQ(a, b);
    std::vector<int64_t> size(5, 0);
    for (int f : a) size[f]++;
    for (int f = 0; f < 5; f++) EXPECT_TRUE(size[f] == n / 5 || size[f] == n / 5 + 1) << n;
  }
  // Not in blocks: the first fifth of a sorted table is spread over folds.
  std::vector<int> a = fold_of_rows(100, 5);
  EXPECT_GT(std::count(a.begin(), a.begin() + 20, 0), 0);
  EXPECT_LT(std::count(a.begin(), a.begin() + 20, 0), 20);
}

TEST(Learn, FitOfRowsFollowsTheEstimates) {
  // x0 and x1 in one hyperedge: P(x1 | x0) from the counts of the rows, by
  // Lidstone and by BDeu, against the formulas.
  SampleTable t = small_table(200);
  Model m;
  std::vector<std::vector<int>> rank;
  ASSERT_TRUE(table_structure(t, 1, {{0, 1}}, m, rank).ok());
  RowSet rows;
  for (uint32_t i = 0; i < 200; i += 2) rows.push_back(i);
  std::map<std::pair<int, int>, double> n01;
  std::map<int, double> n0;
  for (uint32_t r : rows) {
    int a = rank[0][t.codes[0][r]], b = rank[1][t.codes[1][r]];
    n01[{a, b}]++;
    n0[a]++;
  }
  const std::vector<std::vector<double>> counts = family_counts(t, m, rank, rows);
  for (int kind = 0; kind < 2; kind++) {
    m.estimator.kind = kind ? Estimator::bdeu : Estimator::lidstone;
    m.estimator.alpha = 0.5;
    m.estimator.ess = 4;
    estimate_tables(m, counts);
    std::string why;
    ASSERT_TRUE(check_model(m, why)) << why;
    for (const Cpt &c : m.cpts) {
      if (c.var != 1) continue;
      ASSERT_EQ(c.parents, IntVec{0});
      for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
          double pc = kind ? 4.0 / 9 : 0.5, total = kind ? 4.0 / 3 : 1.5;
          EXPECT_NEAR(c.p[a * 3 + b], (n01[{a, b}] + pc) / (n0[a] + total), 1e-15);
        }
    }
    double ll = 0;
    for (uint32_t r = 1; r < 200; r += 2) {
      int a = rank[0][t.codes[0][r]], b = rank[1][t.codes[1][r]];
      double pa = 0, pb = 0;
      for (const Cpt &c : m.cpts) {
        if (c.var == 0) pa = c.p[a];
        if (c.var == 1) pb = c.p[a * 3 + b];
      }
      double others = 0;
      for (const Cpt &c : m.cpts)
        if (c.var >= 2) others += log(c.p[rank[c.var][t.codes[c.var][r]]]);
      ll += log(pa) + log(pb) + others;
    }
    RowSet odd;
    for (uint32_t r = 1; r < 200; r += 2) odd.push_back(r);
    EXPECT_NEAR(rows_log_likelihood(t, m, rank, odd), ll, 1e-9);
    const HeldoutScorer heldout(m, counts, family_counts(t, m, rank, odd));
    EXPECT_NEAR(heldout.log_likelihood(m.estimator), ll, 1e-9);
  }
}

}  // namespace
