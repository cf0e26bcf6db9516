// Fitting the tables of a hypertree's model to samples, in one pass over the
// data. Each hyperedge (and each vertex that no hyperedge holds) counts the
// joint values of its vertices; the families of the tables lie in the
// hyperedges, so their counts are sums of these. The counts are dense
// arrays in mixed radix with room for the categories seen so far (exactly,
// up to 16 a column, then half as many again at a time), so a row costs a
// lookup per value and an increment per hyperedge, and the memory is that of
// the tables.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/int_vec.h"
#include "model/model.h"

// The structure of a model before fitting: the hyperedges of the hypertree
// (nv vertices, width k), its junction tree, and the tables' variables and
// parents in the form the model keeps (model.h); the probabilities are left
// empty.
void model_structure(int nv, int k, const std::vector<IntVec> &hyperedges,
                     const std::vector<int> &jt_order, const std::vector<int> &jt_parent, Model &m);

// Sorts the categories of a column: by numeric value when every one is a
// decimal number (sign, digits, a decimal point, an exponent; "1e3" but not
// "0x10", "inf" or " 5"), ties and the rest bytewise. Returns the
// new position of each category.
std::vector<int> category_order(const std::vector<std::string> &cats);

// The most cells fit_tables may make by default: 2^25 counts and
// probabilities together, about 270 MB of numbers and a model file of up to
// about 700 MB (FitLimits).
const int64_t kDefaultMaxCells = (int64_t)1 << 25;
// The most that --max-cells may raise it to: no table of a model may hold
// more than 2^31 probabilities (check_model).
const int64_t kMaxMaxCells = (int64_t)1 << 31;

// What a fit may take. A model's size is set by its categories, not by the
// size of its data: a few lines with many distinct values in a wide
// hyperedge name tables of billions of cells. So fit_tables counts, as the
// categories come, the cells the model would take, the counts of every
// hyperedge and the probabilities of every table at the categories seen so
// far, and refuses past max_cells before it allocates more. The room that
// the count arrays keep for categories to come never takes them past
// max_cells either.
struct FitLimits {
  int64_t max_cells = kDefaultMaxCells;
};

// Besides the model: what fit_tables noticed about the data that a user
// may want to know.
struct FitReport {
  // Without a header: every column's first value occurs on the first line
  // only, while each of the column's other values occurs more than once,
  // in enough rows that chance would do so less than once in 1000 times
  // (rows^columns at least 1000). That is what a line of column names read
  // as data looks like, and what columns of numbers or identifiers, whose
  // values mostly occur once, do not.
  bool first_row_looks_like_names = false;
  // With the BDeu estimator: the log marginal likelihood of the training
  // rows under the model's structure and the BDeu prior (its score), the
  // sum over the tables of, for every parent configuration j with counts
  // n_jx, lgamma(a_j) - lgamma(a_j + n_j) + sum_x lgamma(a_jx + n_jx) -
  // lgamma(a_jx), a_j = ess / q and a_jx = ess / (q r).
  double bdeu_score = 0;
};

// The probabilities of table t of m from the counts n of its family (in
// the layout of t.p), by m.estimator: maximum likelihood (a row without
// counts uniform), or (n + a) / (total + a r) with Lidstone's a = alpha or
// BDeu's a = ess / (q r). With the BDeu estimator and bdeu_score, adds the
// table's share of the BDeu score (FitReport::bdeu_score) to it.
void estimate_table(const Model &m, Cpt &t, const double *n, double *bdeu_score);

// Reads the samples of data_name ("-": standard input) and fills the
// names, categories, probabilities and rows of m, whose structure
// model_structure gave it. The data must have m.nv() columns; with header
// its first line names them (names must differ), else they are V1, V2, ...
// A model that would take more than limits.max_cells is an Error that says
// how large it would be and what to do (the line of the data where it
// passed the limit).
Status fit_tables(const std::string &data_name, bool header, Model &m,
                  const FitLimits &limits = FitLimits(), FitReport *report = nullptr);

// model_structure and fit_tables in one, for a hypertree or hyperforest
// read from a file: the structure, and everything else sized by nv, is laid
// out once the data's first line has shown nv columns, so that a header
// that claims many vertices in no hyperedge costs nothing until the data
// holds them.
Status fit_model(const std::string &data_name, bool header, int nv, int k,
                 const std::vector<IntVec> &hyperedges, const std::vector<int> &jt_order,
                 const std::vector<int> &jt_parent, Model &m, const FitLimits &limits = FitLimits(),
                 FitReport *report = nullptr);
