// The scores f of vertex sets of a table's rows, counted when first asked
// for and remembered: a stepwise search asks for a few subsets of each
// size, where a whgraph holds all of them.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "entropy/scores.h"
#include "formats/samples.h"
#include "learn/subset_memo.h"
#include "model/table_fit.h"

// The scores of a set of columns from its count profile (rows counted in
// all, cells the product of its columns' categories), one by form.
void scores_of_profile(const std::vector<ScoreForm> &forms, CountProfile &profile, int64_t rows,
                       double cells, std::vector<double> &out);

class SubsetScores {
 public:
  // The rows of t to count (all when empty), and the scores asked for.
  SubsetScores(const SampleTable &t, const RowSet &rows, const std::vector<ScoreForm> &forms);
  // f of score `which` at the ascending vertex list s: the same value,
  // up to rounding, as clique_scores gives from a table of these rows.
  double f(int which, const IntVec &s);
  int64_t counted() const { return memo_.size(); }

 private:
  const std::vector<double> &values(const IntVec &s);
  void compute(const IntVec &s, std::vector<double> &out);
  const SampleTable &t_;
  RowSet rows_;
  int64_t n_;
  std::vector<ScoreForm> forms_;
  SubsetMemo memo_;
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> cells_;
  CountProfile profile_;
};
