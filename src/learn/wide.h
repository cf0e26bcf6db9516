// Learning from tables too wide for every set of k+1 columns to be scored
// (the whgraph of 2,000 columns at k = 2 has 1.3e9 records): the scores of
// every column and every pair of columns are counted once, by threads over
// blocks of pairs, from the codes; the forest of the largest pair gains
// comes from the dense table of them; then the stepwise search of thin.h
// widens it one k at a time, and scores the sets of three or more columns
// only when it asks for them (a column joining a separator of the current
// structure), counted from the rows then and remembered. The width, the
// score and the smoothing are chosen on one held-out split of the rows.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/int_vec.h"
#include "entropy/scores.h"
#include "formats/samples.h"
#include "learn/learner.h"
#include "model/table_fit.h"

// The place of the pair a < b among the pairs of nv columns, in the order
// (0,1), (0,2), ..., (0,nv-1), (1,2), ...
inline int64_t pair_index(int nv, int a, int b) {
  return (int64_t)a * nv - (int64_t)a * (a + 1) / 2 + (b - a - 1);
}

// The scores of every column and every pair of columns of a table, by
// form, on two sets of rows: part 0 the first, part 1 the first and the
// second together.
struct PairTable {
  int nv = 0;
  std::vector<std::vector<double>> single[2];  // [part][form][v]
  std::vector<std::vector<double>> pair[2];    // [part][form][pair_index]
  // f of an ascending list of one or two columns.
  double f(int part, int form, const IntVec &s) const {
    return s.size() == 1 ? single[part][form][s[0]] : pair[part][form][pair_index(nv, s[0], s[1])];
  }
};

// The table of the rows first (all of t when empty) and second, each score
// the same double as SubsetScores gives for those rows; the same whatever
// the threads.
Status pair_table(const SampleTable &t, const RowSet &first, const RowSet &second,
                  const std::vector<ScoreForm> &forms, int threads, PairTable &out);

// A maximum spanning tree of the complete graph on nv vertices under the
// weights gain(a, b) (a < b), by Prim's rule from vertex 0 (ties: the lowest
// vertex); with forest, only its edges of gain above tol (the best forest
// of edges of positive gain). The edges as maximal_cliques gives them.
std::vector<IntVec> spanning_forest(int nv, const std::function<double(int, int)> &gain,
                                    bool forest, double tol);

// Whether learn_model takes the wide way for the table and options
// (o.wide: -1 never, 1 always, 0 by the table's size), and a line that
// says why.
bool wide_chosen(const SampleTable &t, const LearnOptions &o, std::string &why);

// learn_model's wide way.
Status learn_wide(const SampleTable &t, const LearnOptions &o, LearnResult &r,
                  const std::function<void(const std::string &)> &stage);
