// The log-likelihood of samples under a model, in one pass over the data.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/mixture.h"
#include "model/model.h"

// Whether the n values of a row are distinct names of the model's
// variables: a header line read as data.
bool is_names_row(const Model &m, const std::string_view *values, int n);

// The Error of a row whose value of variable v (in data column `column`,
// from 0) is no category of the model: it names the row, the column and the
// value, and the likely slip (names_row: the row holds the variables' names,
// a header read as data) or --unseen.
Error unseen_category(const Model &m, const std::string &source, int64_t line, int64_t row,
                      int column, int v, std::string_view value, bool names_row);

// The log-likelihood of one row of category codes under a mixture (a model
// being a mixture of one): each component's sum of the logarithms of its
// tables' entries, in table order, then with more than one component their
// log-sum-exp with the weights, taken about the largest term. score_data
// scores every row with it; the Python bindings score arrays of codes.
class RowScorer {
 public:
  // x must be a checked mixture that outlives the object.
  explicit RowScorer(const Mixture &x);
  // code[v]: the category of variable v. Minus infinity for a row of
  // probability 0.
  double log_likelihood(const uint32_t *code);

 private:
  // A table ready for lookups: the logarithms of its probabilities and the
  // stride of each parent in its index.
  struct LogTable {
    int var;
    std::vector<int> parents;
    std::vector<int64_t> stride;
    std::vector<double> logp;
  };
  int nc_;
  // The tables of every component, one after another: component c's are
  // tables_[first_[c]] to tables_[first_[c + 1] - 1].
  std::vector<LogTable> tables_;
  std::vector<size_t> first_;
  std::vector<double> log_w_, ll_c_;
};

struct ScoreResult {
  int64_t rows = 0;        // rows scored
  int64_t skipped = 0;     // rows with a category the model has not seen (when skipped)
  int64_t impossible = 0;  // rows of probability 0
  double total = 0;        // sum of the rows' log-likelihoods, in nats
};

// Scores the samples of data_name ("-": standard input). With header the
// first line names the columns, which are matched to the model's variables
// by name (the same names, in any order); without, the columns are the
// model's variables in order. A category the model has not seen fails a
// Error naming the row and the column, unless skip_unseen. per_row, if not
// null, gets "row I: X" for every row (I counting all data rows from 1;
// "row I: skipped" for a skipped one).
Status score_data(const Model &m, const std::string &data_name, bool header, bool skip_unseen,
                  FILE *per_row, ScoreResult &r);
// The same for a mixture: a row's log-likelihood is the log of the sum over
// the components of the weight times the component's likelihood, summed
// about the largest term; with one component, exactly the model's.
Status score_data(const Mixture &x, const std::string &data_name, bool header, bool skip_unseen,
                  FILE *per_row, ScoreResult &r);
