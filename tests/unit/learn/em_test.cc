// The weighted counts of the EM's M-step against the plain counts of a
// table whose rows are repeated as many times as their weights say, and
// the EM on a table drawn from a known mixture of two components.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "entropy/scores.h"
#include "formats/samples.h"
#include "learn/em.h"
#include "learn/learner.h"
#include "learn/subset_scores.h"
#include "learn/weighted_scores.h"
#include "model/table_fit.h"

namespace {

uint64_t next_of(uint64_t &x) { return splitmix64_next(x); }

// Rows of four columns with dependences and a column of many categories;
// row i written weight[i] times when weight is given.
std::string rows_text(int n, const std::vector<int> *weight) {
  std::string text = "a,b,c,d\n";
  uint64_t x = 11;
  for (int i = 0; i < n; i++) {
    const int a = (int)(next_of(x) % 3), b = next_of(x) % 4 ? a : (int)(next_of(x) % 3);
    const int c = (int)(next_of(x) % 2), d = (int)(next_of(x) % 9);
    const std::string line = std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) +
                             "," + std::to_string((a + d) % 9) + "\n";
    for (int w = 0; w < (weight ? (*weight)[i] : 1); w++) text += line;
  }
  return text;
}

std::vector<ScoreForm> all_forms() {
  std::vector<ScoreForm> forms;
  for (ScoreForm::Kind kind : {ScoreForm::ll, ScoreForm::bic}) {
    for (ScoreForm::Smoothing sm :
         {ScoreForm::none, ScoreForm::lidstone, ScoreForm::bdeu_smoothing}) {
      ScoreForm s;
      s.kind = kind;
      s.smoothing = sm;
      s.alpha = 0.3;
      s.ess = 2;
      forms.push_back(s);
    }
  }
  ScoreForm b;
  b.kind = ScoreForm::bdeu;
  b.ess = 5;
  forms.push_back(b);
  return forms;
}

const std::vector<IntVec> kSubsets = {{0}, {3}, {0, 1}, {1, 3}, {0, 1, 2}, {0, 1, 2, 3}};

// Integer weights count as repeated rows: every score, and every family's
// count, is that of the table with each row written as many times.
TEST(WeightedScores, IntegerWeightsAreRepeatedRows) {
  const int n = 300;
  std::vector<int> weight(n);
  uint64_t x = 5;
  for (int i = 0; i < n; i++) weight[i] = 1 + (int)(next_of(x) % 3);
  SampleTable plain, repeated;
  ASSERT_TRUE(parse_samples(rows_text(n, nullptr), "w", true, plain).ok());
  ASSERT_TRUE(parse_samples(rows_text(n, &weight), "r", true, repeated).ok());
  std::vector<double> w(weight.begin(), weight.end());
  const std::vector<ScoreForm> forms = all_forms();
  WeightedSubsetScores weighted(plain, w, forms);
  SubsetScores counted(repeated, RowSet(), forms);
  for (size_t s = 0; s < forms.size(); s++)
    for (const IntVec &set : kSubsets) {
      const double a = weighted.f((int)s, set), b = counted.f((int)s, set);
      EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, fabs(b))) << "score " << s << " set " << set.size();
    }
  EXPECT_DOUBLE_EQ(weighted.total(), (double)repeated.n);
  // The family counts: those of the repeated rows.
  Model m, mr;
  std::vector<std::vector<int>> rank, rank_r;
  const std::vector<IntVec> edges = {{0, 1, 3}, {1, 2}};
  ASSERT_TRUE(table_structure(plain, 2, edges, m, rank).ok());
  ASSERT_TRUE(table_structure(repeated, 2, edges, mr, rank_r).ok());
  EXPECT_EQ(weighted_family_counts(plain, m, rank, w),
            family_counts(repeated, mr, rank_r, RowSet()));
}

// Soft weights: the scores of one column worked from their definitions,
// with the counts its categories' rows add up to and n the sum of the
// weights.
TEST(WeightedScores, SoftWeightsByDefinition) {
  SampleTable t;
  ASSERT_TRUE(parse_samples(rows_text(200, nullptr), "w", true, t).ok());
  std::vector<double> w(t.n);
  uint64_t x = 9;
  for (int64_t i = 0; i < t.n; i++) w[i] = (double)(next_of(x) >> 11) * 0x1p-53;
  ScoreForm ll;  // ll, unsmoothed
  ScoreForm lid;
  lid.smoothing = ScoreForm::lidstone;
  lid.alpha = 0.5;
  ScoreForm bdeu;
  bdeu.kind = ScoreForm::bdeu;
  bdeu.ess = 3;
  WeightedSubsetScores s(t, w, {ll, lid, bdeu});
  std::vector<double> cell(t.ncat[2], 0.0);
  double n = 0;
  for (int64_t i = 0; i < t.n; i++) {
    cell[t.codes[2][i]] += w[i];
    n += w[i];
  }
  double h = log(n), hl = 0, marg = lgamma(3.0) - lgamma(3.0 + n);
  const double tot = n + 0.5 * (double)cell.size();
  for (double c : cell) {
    h -= c * log(c) / n;
    hl -= (c + 0.5) / tot * log((c + 0.5) / tot);
    marg += lgamma(3.0 / (double)cell.size() + c) - lgamma(3.0 / (double)cell.size());
  }
  EXPECT_NEAR(s.f(0, {2}), -h, 1e-12);
  EXPECT_NEAR(s.f(1, {2}), -hl, 1e-12);
  EXPECT_NEAR(s.f(2, {2}), marg, 1e-9 * fabs(marg));
}

// A table from a mixture of two components: with weight 0.3, every column
// copies the first (each flipped with odds 0.05); else every column on its
// own, a 1 with odds 0.8 in odd columns and 0.2 in even ones.
std::string mixture_rows(int n, uint64_t seed) {
  std::string text = "c0,c1,c2,c3,c4,c5,c6,c7\n";
  uint64_t x = seed;
  auto u = [&] { return (double)(next_of(x) >> 11) * 0x1p-53; };
  for (int i = 0; i < n; i++) {
    const bool copy = u() < 0.3;
    const int first = u() < 0.5;
    for (int j = 0; j < 8; j++) {
      const int v = copy ? (j == 0 || u() >= 0.05 ? first : 1 - first) : u() < (j % 2 ? 0.8 : 0.2);
      text += std::to_string(v) + (j < 7 ? "," : "\n");
    }
  }
  return text;
}

// EM on the table of the mixture finds its weights, never lowers the
// log-likelihood, keeps its best restart and gives the same mixture on
// four threads as on one.
TEST(Em, KnownMixtureIsFound) {
  SampleTable t;
  ASSERT_TRUE(parse_samples(mixture_rows(1500, 3), "m", true, t).ok());
  LearnOptions o;
  o.k = 1;
  LearnResult single;
  ASSERT_TRUE(learn_model(t, o, single).ok());
  EmOptions eo;
  eo.components = 2;
  EmResult r;
  ASSERT_TRUE(learn_mixture(t, single, eo, r).ok());
  ASSERT_EQ(r.mixture.size(), 2);
  // Never lower from one iteration to the next.
  for (size_t i = 1; i < r.log_likelihoods.size(); i++)
    EXPECT_GE(r.log_likelihoods[i], r.log_likelihoods[i - 1]);
  // The weights near the true ones, in either order.
  const double w = std::min(r.mixture.weights[0], r.mixture.weights[1]);
  EXPECT_NEAR(w, 0.3, 0.1);
  // The kept restart is the best.
  for (double f : r.finals) EXPECT_LE(f, r.log_likelihoods.back());
  // The same mixture whatever the threads.
  eo.threads = 4;
  EmResult r4;
  ASSERT_TRUE(learn_mixture(t, single, eo, r4).ok());
  EXPECT_EQ(r4.log_likelihoods, r.log_likelihoods);
  EXPECT_EQ(r4.mixture.weights, r.mixture.weights);
}

}  // namespace
