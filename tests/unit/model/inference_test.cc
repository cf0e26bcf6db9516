// Exact inference on the junction tree (model/inference.h) against a
// brute-force enumeration of the joint distribution of random small models:
// hypertrees of width 1 to 3 on 3 to 8 variables, with forests, small
// hyperedges and variables in no hyperedge, and tables with zeros. Then the
// cases that the enumeration cannot reach: evidence whose probability is far
// below the smallest double, ties, and evidence that becomes impossible only
// when messages meet.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/inference.h"
#include "model/model.h"
#include "random_model.h"

namespace {

using namespace random_models;

TEST(ModelInference, RandomModelsAgreeWithEnumeration) {
  int impossible = 0, split_pairs = 0, queries = 0;
  for (uint32_t seed = 1; seed <= 300; seed++) {
    Model m = random_model(seed);
    string why;
    ASSERT_TRUE(check_model(m, why)) << "seed " << seed << ": " << why;
    Joint joint = enumerate(m);
    Inference inf(m);
    Rng rng(seed * 7919);
    for (int q = 0; q < 6; q++, queries++) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " query " + std::to_string(q));
      std::vector<int> ev(m.nv(), kUnobserved);
      const double share = q == 0 ? 0 : q == 5 ? 1 : 0.35;  // none, some, all
      for (int v = 0; v < m.nv(); v++)
        if (rng.real() < share) ev[v] = rng.uni(0, m.ncat(v) - 1);
      const int v = rng.uni(0, m.nv() - 1);
      int w = rng.uni(0, m.nv() - 2);
      if (w >= v) w++;

      double pe = 0, best = 0;
      std::vector<double> pv(m.ncat(v), 0), pvw((size_t)m.ncat(v) * m.ncat(w), 0);
      for (size_t i = 0; i < joint.p.size(); i++) {
        const std::vector<int> &x = joint.xs[i];
        if (!agrees(x, ev)) continue;
        pe += joint.p[i];
        best = std::max(best, joint.p[i]);
        pv[x[v]] += joint.p[i];
        pvw[(size_t)x[v] * m.ncat(w) + x[w]] += joint.p[i];
      }

      double lpe = 1, lpe1 = 1, lpe2 = 1, lmax = 1;
      std::vector<double> got1, got2;
      std::vector<int> x;
      const bool ok = inf.log_evidence(ev, lpe);
      const bool ok1 = inf.marginal(ev, v, got1, lpe1);
      const bool ok2 = inf.marginal2(ev, v, w, got2, lpe2);
      const bool okm = inf.mpe(ev, x, lmax);
      if (pe == 0) {
        impossible++;
        EXPECT_FALSE(ok);
        EXPECT_FALSE(ok1);
        EXPECT_FALSE(ok2);
        EXPECT_FALSE(okm);
        continue;
      }
      ASSERT_TRUE(ok && ok1 && ok2 && okm);
      if (q == 0) {
        EXPECT_EQ(lpe, 0.0);
        EXPECT_EQ(lpe1, 0.0);
        EXPECT_EQ(lpe2, 0.0);
      }
      EXPECT_NEAR(lpe, log(pe), 1e-10);
      EXPECT_NEAR(lpe1, log(pe), 1e-10);
      EXPECT_NEAR(lpe2, log(pe), 1e-10);
      for (int a = 0; a < m.ncat(v); a++) EXPECT_NEAR(got1[a], pv[a] / pe, 1e-10) << "a " << a;
      for (size_t i = 0; i < pvw.size(); i++) EXPECT_NEAR(got2[i], pvw[i] / pe, 1e-10) << "i " << i;
      {
        bool together = false;
        for (const IntVec &h : m.hyperedges)
          together |= std::binary_search(h.begin(), h.end(), v) &&
                      std::binary_search(h.begin(), h.end(), w);
        split_pairs += !together;
      }
      // The most probable assignment: agrees with the evidence, and both its
      // max-product value and its log-probability from the tables are the
      // largest of the enumeration.
      ASSERT_EQ((int)x.size(), m.nv());
      EXPECT_TRUE(agrees(x, ev));
      EXPECT_NEAR(lmax, log(best), 1e-10);
      EXPECT_NEAR(log_joint(m, x), log(best), 1e-10);
    }
  }
  // The seeds reach every branch: impossible evidence, pairs in no common
  // clique.
  EXPECT_GT(impossible, 20);
  EXPECT_GT(split_pairs, 100);
  EXPECT_EQ(queries, 1800);
}

// A chain x0 - x1 - ... - x1000, every variable observed but x500: the
// evidence has a probability near e^-1000, far below the smallest double.
// The answers follow from the two tables that hold x500.
TEST(ModelInference, ChainEvidenceFarBelowTheSmallestDouble) {
  const int nv = 1001;
  Model m;
  m.k = 1;
  const double first[2] = {0.3, 0.7};
  const double step[2][2] = {{0.9, 0.1}, {0.2, 0.8}};
  for (int v = 0; v < nv; v++) {
    m.names.push_back("x" + std::to_string(v));
    m.categories.push_back({"0", "1"});
    Cpt c;
    c.var = v;
    if (v == 0) {
      c.p = {first[0], first[1]};
    } else {
      c.parents = {v - 1};
      c.p = {step[0][0], step[0][1], step[1][0], step[1][1]};
      m.hyperedges.push_back({v - 1, v});
      m.jt_order.push_back(v - 1);
      m.jt_parent.push_back(v - 1 == 0 ? -1 : v - 2);
    }
    m.cpts.push_back(c);
  }
  string why;
  ASSERT_TRUE(check_model(m, why)) << why;
  Rng rng(5);
  std::vector<int> ev(nv);
  for (int &x : ev) x = rng.uni(0, 1);
  const int hole = 500;
  ev[hole] = kUnobserved;

  // log P(e) = sum of the logs of the tables that do not hold x500, plus
  // log sum_a P(x500 = a | x499) P(x501 | x500 = a).
  double fixed = log(first[ev[0]]);
  for (int v = 1; v < nv; v++)
    if (v != hole && v != hole + 1) fixed += log(step[ev[v - 1]][ev[v]]);
  double w[2];
  for (int a = 0; a < 2; a++) w[a] = step[ev[hole - 1]][a] * step[a][ev[hole + 1]];
  const double want = fixed + log(w[0] + w[1]);
  ASSERT_LT(want, -800);

  Inference inf(m);
  double lpe = 0;
  ASSERT_TRUE(inf.log_evidence(ev, lpe));
  EXPECT_NEAR(lpe, want, 1e-9);
  std::vector<double> p;
  ASSERT_TRUE(inf.marginal(ev, hole, p, lpe));
  EXPECT_NEAR(lpe, want, 1e-9);
  EXPECT_NEAR(p[0], w[0] / (w[0] + w[1]), 1e-12);
  // A pair far apart: x0 given, so P(x0, x500) puts all of x500's marginal
  // on x0's category.
  ASSERT_TRUE(inf.marginal2(ev, 0, hole, p, lpe));
  EXPECT_NEAR(lpe, want, 1e-9);
  EXPECT_NEAR(p[ev[0] * 2 + 0], w[0] / (w[0] + w[1]), 1e-12);
  EXPECT_EQ(p[(1 - ev[0]) * 2 + 0] + p[(1 - ev[0]) * 2 + 1], 0.0);
  std::vector<int> x;
  double lmax = 0;
  ASSERT_TRUE(inf.mpe(ev, x, lmax));
  const int a = w[1] > w[0] ? 1 : 0;
  EXPECT_EQ(x[hole], a);
  EXPECT_NEAR(lmax, fixed + log(w[a]), 1e-9);
}

// A star: the root {x0, x1, x2} and 1000 hyperedges {x0, x1, xi} below it.
// Each xi = 1 is likely (0.9) under one configuration c = 2 x0 + x1, the
// (i mod 4)-th, and unlikely (0.1) under the others; every message is fine
// on its own, but the product of the thousand is far below the smallest
// double at every entry of the root. The configuration c collects n_c of
// the 1001 likely observations: 251 for c = 2, 250 for the others.
TEST(ModelInference, ProductOfManyMessagesDoesNotUnderflow) {
  const int children = 1001;  // x2 .. x1002
  const int nv = children + 2;
  Model m;
  m.k = 2;
  for (int v = 0; v < nv; v++) {
    m.names.push_back("x" + std::to_string(v));
    m.categories.push_back({"0", "1"});
  }
  m.cpts.push_back({0, {}, {0.5, 0.5}});
  m.cpts.push_back({1, {0}, {0.5, 0.5, 0.5, 0.5}});
  for (int i = 2; i < nv; i++) {
    Cpt c{i, {0, 1}, {}};
    for (int config = 0; config < 4; config++) {
      double hi = config == i % 4 ? 0.9 : 0.1;
      c.p.push_back(1 - hi);
      c.p.push_back(hi);
    }
    m.cpts.push_back(c);
    m.hyperedges.push_back({0, 1, i});
    m.jt_order.push_back(i - 2);
    m.jt_parent.push_back(i == 2 ? -1 : 0);
  }
  string why;
  ASSERT_TRUE(check_model(m, why)) << why;
  std::vector<int> ev(nv, 1);
  ev[0] = ev[1] = kUnobserved;

  double t[4], top = -INFINITY;
  for (int c = 0; c < 4; c++) {
    int n = c == 2 ? 251 : 250;
    t[c] = log(0.25) + n * log(0.9) + (children - n) * log(0.1);
    top = std::max(top, t[c]);
  }
  double sum = 0;
  for (double x : t) sum += exp(x - top);
  const double want = top + log(sum);
  ASSERT_LT(want, -1500);

  Inference inf(m);
  double lpe = 0;
  std::vector<double> p;
  ASSERT_TRUE(inf.marginal2(ev, 0, 1, p, lpe));
  EXPECT_NEAR(lpe, want, 1e-9);
  for (int c = 0; c < 4; c++) EXPECT_NEAR(p[c], exp(t[c] - want), 1e-12) << c;
  EXPECT_NEAR(p[2], 0.75, 1e-12);  // 9 / (9 + 1 + 1 + 1)
  ASSERT_TRUE(inf.marginal(ev, 0, p, lpe));
  EXPECT_NEAR(lpe, want, 1e-9);
  EXPECT_NEAR(p[1], exp(t[2] - want) + exp(t[3] - want), 1e-12);
  std::vector<int> x;
  double lmax = 0;
  ASSERT_TRUE(inf.mpe(ev, x, lmax));
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(x[1], 0);
  EXPECT_NEAR(lmax, t[2], 1e-9);
}

// a - b - c in two cliques {a, b}, {b, c}: a is always 0, b copies a, and c = 1
// needs b = 1. Each clique on its own allows c = 1; only the message from
// {a, b} rules it out.
TEST(ModelInference, EvidenceImpossibleOnlyAcrossCliques) {
  Model m;
  m.k = 1;
  m.names = {"a", "b", "c"};
  m.categories = {{"0", "1"}, {"0", "1"}, {"0", "1"}};
  m.hyperedges = {{0, 1}, {1, 2}};
  m.jt_order = {0, 1};
  m.jt_parent = {-1, 0};
  m.cpts = {{0, {}, {1, 0}}, {1, {0}, {1, 0, 0, 1}}, {2, {1}, {1, 0, 0.5, 0.5}}};
  string why;
  ASSERT_TRUE(check_model(m, why)) << why;
  Inference inf(m);
  for (std::vector<int> ev : {std::vector<int>{-1, -1, 1}, {0, -1, 1}, {-1, 1, -1}}) {
    double l = 0;
    std::vector<double> p;
    std::vector<int> x;
    EXPECT_FALSE(inf.log_evidence(ev, l));
    EXPECT_EQ(l, -INFINITY);
    EXPECT_FALSE(inf.marginal(ev, 0, p, l));
    EXPECT_FALSE(inf.marginal2(ev, 0, 2, p, l));  // no common clique
    EXPECT_FALSE(inf.mpe(ev, x, l));
  }
  // And the possible evidence next to it still answers.
  double l = 1;
  std::vector<double> p;
  ASSERT_TRUE(inf.marginal(std::vector<int>{-1, -1, 0}, 1, p, l));
  EXPECT_NEAR(l, 0, 1e-15);
  EXPECT_NEAR(p[0], 1, 1e-15);
  EXPECT_EQ(p[1], 0);
}

// Uniform tables: every assignment ties, and the lowest categories win,
// around the evidence too. A model with two components and a variable in no
// hyperedge, so that ties are broken in every kind of clique.
TEST(ModelInference, TiesGoToTheLowestCategories) {
  Model m;
  m.k = 2;
  for (int v = 0; v < 7; v++) {
    m.names.push_back("x" + std::to_string(v));
    m.categories.push_back({"a", "b", "c"});
  }
  m.hyperedges = {{0, 1, 2}, {1, 2, 3}, {4, 5}};  // x6 in none
  m.jt_order = {0, 1, 2};
  m.jt_parent = {-1, 0, -1};
  std::vector<IntVec> parents = {{}, {0}, {0, 1}, {1, 2}, {}, {4}, {}};
  for (int v = 0; v < 7; v++) {
    Cpt c{v, parents[v], {}};
    c.p.assign(parent_configs(m, c) * 3, 1.0 / 3);
    m.cpts.push_back(c);
  }
  string why;
  ASSERT_TRUE(check_model(m, why)) << why;
  Inference inf(m);
  std::vector<int> x;
  double l = 0;
  ASSERT_TRUE(inf.mpe(std::vector<int>(7, kUnobserved), x, l));
  EXPECT_EQ(x, std::vector<int>(7, 0));
  EXPECT_NEAR(l, 7 * log(1.0 / 3), 1e-12);
  ASSERT_TRUE(inf.mpe(std::vector<int>{-1, 2, -1, -1, 1, -1, 2}, x, l));
  EXPECT_EQ(x, (std::vector<int>{0, 2, 0, 0, 1, 0, 2}));
}

// A model whose tables are small (no parents) but whose cliques are not:
// six variables of 8000 categories on a path of five cliques {i, i+1}, each
// of 6.4e7 entries, within the limit of one clique. The tables of all
// of them would take 5 * 6.4e7 * 24 bytes and the index maps 4 * 1.28e8 * 4
// bytes, 9.1 GiB in all: refused with one line, before any is allocated
// (the child may not take 1 GiB).
TEST(ModelInference, CliquesTooLargeInAllAreRefusedBeforeAllocating) {
  Model m;
  m.k = 1;
  std::vector<string> cats;
  for (int a = 0; a < 8000; a++) cats.push_back(std::to_string(a));
  for (int v = 0; v < 6; v++) {
    m.names.push_back("x" + std::to_string(v));
    m.categories.push_back(cats);
    m.cpts.push_back({v, {}, std::vector<double>(8000, 1.0 / 8000)});
    if (v) {
      m.hyperedges.push_back({v - 1, v});
      m.jt_order.push_back(v - 1);
      m.jt_parent.push_back(v - 2);
    }
  }
  string why;
  ASSERT_TRUE(check_model(m, why)) << why;
  // The refusal is the object's status, with nothing allocated: in a child
  // whose address space is 1 GiB, the status is printed and the child
  // exits with 2 for an Error of bad input. The address sanitizer needs far more address space than
  // 1 GiB for itself; under it the refusal is still checked, without the
  // limit.
  auto infer_in_1_gib = [&m] {
#if !defined(__SANITIZE_ADDRESS__)
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = (rlim_t)1 << 30;
    setrlimit(RLIMIT_AS, &lim);
#endif
    Inference inf(m);
    if (inf.status().ok()) exit(0);
    fprintf(stderr, "%s\n", inf.status().error().what.c_str());
    exit(inf.status().error().kind == Error::input ? 2 : 3);
  };
  EXPECT_EXIT(infer_in_1_gib(), ::testing::ExitedWithCode(2),
              "inference would hold 9.1 GiB .*, more than the 4 GiB it may use");
}

}  // namespace
