// The scores f of vertex sets of a table whose rows carry weights (the
// responsibilities of one component of a mixture): the statistics of
// SubsetScores with every count a sum of its rows' weights and n the sum of
// all weights. Counted when first asked for and remembered.
#pragma once

#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "base/int_vec.h"
#include "entropy/scores.h"
#include "formats/samples.h"
#include "learn/subset_memo.h"
#include "model/model.h"

class WeightedSubsetScores {
 public:
  // weights: one per row of t, at least 0; the scores asked for.
  WeightedSubsetScores(const SampleTable &t, const std::vector<double> &weights,
                       const std::vector<ScoreForm> &forms);
  // f of score `which` at the ascending vertex list s. With weights of 1,
  // the value SubsetScores gives on all rows, up to rounding.
  double f(int which, const IntVec &s);
  double total() const { return n_; }

 private:
  const std::vector<double> &values(const IntVec &s);
  void compute(const IntVec &s, std::vector<double> &out);
  const SampleTable &t_;
  const std::vector<double> &w_;
  double n_ = 0;
  std::vector<ScoreForm> forms_;
  SubsetMemo memo_;
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> order_;
  std::vector<double> dense_, counts_;
};

// The statistics of one subset from its cells' weighted counts (those of
// the cells that some row falls in, in any fixed order), n their sum, of
// `cells` cells in all: -H for ll, -n H - log(n) (cells - 1) / 2 for bic
// (H the entropy of the counts, smoothed as form says), and for bdeu the log
// marginal likelihood lgamma(a) - lgamma(a + n) + sum over the cells of
// lgamma(a / cells + c) - lgamma(a / cells), a = form.ess.
double weighted_statistic(const ScoreForm &form, const std::vector<double> &counts, double n,
                          double cells);

// The weighted counts of every table's family of m (in the layout of the
// table's probabilities): each row of t adds its weight; code_rank as
// table_structure gives it.
std::vector<std::vector<double>> weighted_family_counts(
    const SampleTable &t, const Model &m, const std::vector<std::vector<int>> &code_rank,
    const std::vector<double> &weights);

// The log-likelihood of every row of t under m (the sum over its tables).
void row_log_likelihoods(const SampleTable &t, const Model &m,
                         const std::vector<std::vector<int>> &code_rank, int64_t begin, int64_t end,
                         double *out);
