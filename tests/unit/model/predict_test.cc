// Batch prediction (model/predict.h): the distribution of the targets given
// every other variable, by the joint of the targets and by the junction
// tree, against a brute-force enumeration of random small models (forests,
// variables in no hyperedge, zeros in the tables); the choice between the
// two; and evidence whose probability is far below the smallest double.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "model/predict.h"
#include "random_model.h"

namespace {

using namespace random_models;

// P(targets = their categories | every other variable at x), by target, from
// the enumerated joint; false when that evidence has probability 0.
bool brute_force(const Model &m, const Joint &joint, const std::vector<int> &targets,
                 const std::vector<int> &x, std::vector<std::vector<double>> &p) {
  std::vector<int> ev = x;
  for (int t : targets) ev[t] = -1;
  p.assign(targets.size(), {});
  for (size_t i = 0; i < targets.size(); i++) p[i].assign(m.ncat(targets[i]), 0.0);
  double pe = 0;
  for (size_t e = 0; e < joint.p.size(); e++) {
    if (!agrees(joint.xs[e], ev)) continue;
    pe += joint.p[e];
    for (size_t i = 0; i < targets.size(); i++) p[i][joint.xs[e][targets[i]]] += joint.p[e];
  }
  if (pe == 0) return false;
  for (auto &row : p)
    for (double &q : row) q /= pe;
  return true;
}

void expect_same(const Predictor &pr, const std::vector<double> &got,
                 const std::vector<std::vector<double>> &want) {
  for (size_t i = 0; i < want.size(); i++)
    for (size_t a = 0; a < want[i].size(); a++)
      EXPECT_NEAR(got[pr.offset((int)i) + a], want[i][a], 1e-12) << "target " << i << " cat " << a;
}

TEST(ModelPredict, RandomModelsAgreeWithEnumeration) {
  int rows = 0, impossible = 0, multi = 0;
  for (uint32_t seed = 1; seed <= 300; seed++) {
    Model m = random_model(seed);
    std::string why;
    ASSERT_TRUE(check_model(m, why)) << why;
    const Joint joint = enumerate(m);
    Rng rng(seed * 104729);
    for (int q = 0; q < 3; q++) {
      // One to three distinct targets, in a random order.
      std::vector<int> targets;
      const int nt = rng.uni(1, std::min(3, m.nv()));
      while ((int)targets.size() < nt) {
        int t = rng.uni(0, m.nv() - 1);
        if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
      }
      multi += nt > 1;
      Predictor by_joint(m, targets, PredictMethod::joint);
      Predictor by_tree(m, targets, PredictMethod::junction_tree);
      Predictor chosen(m, targets);
      ASSERT_TRUE(by_joint.status() && by_tree.status() && chosen.status());
      EXPECT_EQ(chosen.method(), PredictMethod::joint);  // small joints
      for (int r = 0; r < 4; r++, rows++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " query " + std::to_string(q) + " row " +
                     std::to_string(r));
        // A row of the joint that has probability 0 half of the time
        // when the tables' zeros allow it, else one drawn at random.
        std::vector<int> x(m.nv());
        for (int v = 0; v < m.nv(); v++) x[v] = rng.uni(0, m.ncat(v) - 1);
        std::vector<std::vector<double>> want;
        const bool possible = brute_force(m, joint, targets, x, want);
        impossible += !possible;
        std::vector<double> g1(by_joint.width(), -1), g2(by_tree.width(), -1);
        EXPECT_EQ(by_joint.predict(x, g1.data()), possible);
        EXPECT_EQ(by_tree.predict(x, g2.data()), possible);
        if (!possible) continue;
        expect_same(by_joint, g1, want);
        expect_same(by_tree, g2, want);
      }
    }
  }
  // The cases that matter occurred.
  EXPECT_GT(impossible, 20);
  EXPECT_GT(multi, 200);
  EXPECT_EQ(rows, 3600);
}

// A chain x0 - x1 - ... - x13 of binary variables, each given the one before.
Model chain(int n) {
  Model m;
  Rng rng(5);
  for (int v = 0; v < n; v++) {
    m.names.push_back("x" + std::to_string(v));
    m.categories.push_back({"a", "b"});
  }
  m.k = 1;
  for (int v = 0; v + 1 < n; v++) {
    m.hyperedges.push_back({v, v + 1});
    m.jt_order.push_back(v);
    m.jt_parent.push_back(v - 1);
  }
  add_cpt(m, rng, 0, {});
  for (int v = 1; v < n; v++) add_cpt(m, rng, v, {v - 1});
  return m;
}

TEST(ModelPredict, ManyTargetsTakeTheJunctionTree) {
  // 12 targets of 14: the joint has 4096 entries, each a sum of 13 factors,
  // where a sum-product takes 52 clique entries a target.
  Model m = chain(14);
  std::string why;
  ASSERT_TRUE(check_model(m, why)) << why;
  std::vector<int> targets;
  for (int v = 1; v < 13; v++) targets.push_back(v);
  Predictor chosen(m, targets), by_joint(m, targets, PredictMethod::joint);
  ASSERT_TRUE(chosen.status() && by_joint.status());
  EXPECT_EQ(chosen.method(), PredictMethod::junction_tree);
  const Joint joint = enumerate(m);
  Rng rng(11);
  for (int r = 0; r < 8; r++) {
    std::vector<int> x(m.nv());
    for (int v = 0; v < m.nv(); v++) x[v] = rng.uni(0, 1);
    std::vector<std::vector<double>> want;
    const bool possible = brute_force(m, joint, targets, x, want);
    std::vector<double> g1(chosen.width()), g2(by_joint.width());
    ASSERT_EQ(chosen.predict(x, g1.data()), possible);
    ASSERT_EQ(by_joint.predict(x, g2.data()), possible);
    if (!possible) continue;
    expect_same(chosen, g1, want);
    expect_same(by_joint, g2, want);
  }
  // Past the joint's limit, the joint is refused and the tree taken.
  Model big = chain(24);
  std::vector<int> all;
  for (int v = 0; v < 22; v++) all.push_back(v);
  EXPECT_FALSE(Predictor(big, all, PredictMethod::joint).status());
  Predictor auto_big(big, all);
  EXPECT_TRUE(auto_big.status());
  EXPECT_EQ(auto_big.method(), PredictMethod::junction_tree);
}

TEST(ModelPredict, EvidenceFarBelowTheSmallestDouble) {
  // A star: t (P = 1/2 each) and 400 children, each 0 with probability
  // 0.001 given t = a and 0.002 given t = b; all 400 observed at 0. The
  // evidence has probability about 1e-1200, and P(t = a | e) = 1 / (1 +
  // 2^400) exactly.
  const int n = 400;
  Model m;
  m.names.push_back("t");
  m.categories.push_back({"a", "b"});
  m.k = 1;
  Cpt ct;
  ct.var = 0;
  ct.p = {0.5, 0.5};
  m.cpts.push_back(ct);
  for (int i = 1; i <= n; i++) {
    m.names.push_back("c" + std::to_string(i));
    m.categories.push_back({"0", "1"});
    m.hyperedges.push_back({0, i});
    m.jt_order.push_back(i - 1);
    m.jt_parent.push_back(i == 1 ? -1 : 0);
    Cpt c;
    c.var = i;
    c.parents = {0};
    c.p = {0.001, 0.999, 0.002, 0.998};
    m.cpts.push_back(c);
  }
  std::string why;
  ASSERT_TRUE(check_model(m, why)) << why;
  std::vector<int> x(m.nv(), 0);
  for (PredictMethod method : {PredictMethod::joint, PredictMethod::junction_tree}) {
    Predictor pr(m, {0}, method);
    ASSERT_TRUE(pr.status());
    double p[2];
    ASSERT_TRUE(pr.predict(x, p));
    const double want = 1 / (1 + ldexp(1, 400));
    EXPECT_NEAR(p[0] / want, 1, 1e-12);
    EXPECT_EQ(p[1], 1.0);
  }
}

}  // namespace
