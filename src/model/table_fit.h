// Fitting and scoring the model of a hypertree on rows of a table in
// memory, as htree_model fit and score do on a file: the same categories
// (in category_order), the same tables (model_structure) and the same
// estimates, so that a model fitted here is the one fit would write.
#pragma once

#include <stdint.h>

#include <vector>

#include "base/int_vec.h"
#include "formats/samples.h"
#include "model/fit.h"
#include "model/model.h"

// Fits the model of the hyperedges (width k, in the order of the htree
// file) to all rows of t with the estimator, as fit_tables does: an Error,
// before anything is allocated, when it would take more than
// limits.max_cells counts and probabilities together.
// bdeu_score, if given, gets the BDeu score of the rows (FitReport's) with
// the BDeu estimator.
Status fit_table(const SampleTable &t, int k, const std::vector<IntVec> &edges,
                 const Estimator &estimator, const FitLimits &limits, Model &m,
                 double *bdeu_score = nullptr);

// An Error naming the first two columns of t that have the same name.
Status distinct_names(const SampleTable &t, const std::string &source);

// The rows of a table to use: all of them (empty), or these.
typedef std::vector<uint32_t> RowSet;

// The structure of the model of the hyperedges (in this order: their
// junction tree is built from it) over the table's columns, with the
// table's names (V1.. without a header) and categories, in fit's order.
// code_rank[v][c]: the position in the model of the table's category c.
Status table_structure(const SampleTable &t, int k, const std::vector<IntVec> &edges, Model &m,
                       std::vector<std::vector<int>> &code_rank);

// The counts of every table's family on the rows, in the layout of the
// table's probabilities; with weights (by row of t), each row counts its
// weight.
std::vector<std::vector<double>> family_counts(const SampleTable &t, const Model &m,
                                               const std::vector<std::vector<int>> &code_rank,
                                               const RowSet &rows,
                                               const std::vector<double> *weights = nullptr);

// The place of each parent's category in the index of a table's
// probabilities (first parent slowest; the variable's own stride is 1).
std::vector<int64_t> table_strides(const Model &m, const Cpt &c);

// The probabilities of every table from the counts, by m.estimator, as fit
// estimates them.
// With the BDeu estimator and bdeu_score, the BDeu score of the counts too.
void estimate_tables(Model &m, const std::vector<std::vector<double>> &counts,
                     double *bdeu_score = nullptr);

// The sum of the log-likelihoods of the rows under m.
double rows_log_likelihood(const SampleTable &t, const Model &m,
                           const std::vector<std::vector<int>> &code_rank, const RowSet &rows);

// The log-likelihood of held-out rows under the tables that estimators make
// of training counts, without building the tables: from the counts of both
// (family_counts), only the cells that the held-out rows hold are
// estimated, so trying many estimators costs little.
class HeldoutScorer {
 public:
  HeldoutScorer(const Model &m, const std::vector<std::vector<double>> &train,
                const std::vector<std::vector<double>> &test);
  // The sum over the held-out rows of their log-likelihoods.
  double log_likelihood(const Estimator &e) const;

 private:
  struct Cell {
    double test, train, train_row;  // held-out count, training count, its row's total
  };
  struct Table {
    double r = 0, q = 0;  // categories, parent configurations
    std::vector<Cell> cells;
  };
  std::vector<Table> tables_;
};
