// The building blocks of htree_learn as the programs run them, on a table
// in memory or on files, for the Python bindings: the weights of
// whgraph_from_data, the greedy hypertree of greedy_htree and the true
// weight of htree_check. Each makes the calls its program makes, in the
// same order, so the results are the programs' own.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/int_vec.h"
#include "entropy/scores.h"
#include "formats/samples.h"
#include "model/model.h"

struct WeightsArgs {
  int k = 1;
  std::string score = "ll";  // ll, bic or bdeu
  double alpha = 0;          // Lidstone smoothing of the counts, 0: none
  double bdeu = 0;           // BDeu smoothing of the counts, 0: none
  double ess = 1;            // the prior of score bdeu
  bool ess_given = false;
  int bins = 0;
  int threads = 1;
};

// whgraph_from_data --nocomments on the table, into the file out.
Status table_weights(SampleTable &t, const WeightsArgs &a, const std::string &out);

// The score of the arguments, checked as whgraph_from_data checks its
// options.
Status weights_form(const WeightsArgs &a, ScoreForm &form);

// The rest of whgraph_from_data --nocomments for a table counted in pieces:
// from the entropy h of every subset and, when the score needs one, its
// statistic extra (both by rank in the subsets of up to k+1 of nv columns)
// of n rows with ncat categories a column, into the file out.
Status statistics_weights(int nv, int64_t n, const std::vector<uint32_t> &ncat,
                          const WeightsArgs &a, const std::vector<double> &h,
                          const std::vector<double> &extra, const std::string &out);

// greedy_htree --whgraph WHGRAPH --htree HTREE --nodebug: the hypertree's
// file, its hyperedges in the order of the file, its weight and offset as
// the report prints them.
Status greedy_files(const std::string &whgraph, const std::string &htree, double &weight,
                    double &offset, std::vector<IntVec> &edges);

// htree_check --whgraph WHGRAPH --htree HTREE: the true weight of a
// hypertree or hyperforest, and whether it is a whole hypertree. A file
// that is neither is an Error of kind verdict.
Status check_files(const std::string &whgraph, const std::string &htree, double &weight,
                   bool &hypertree);

// htree_export --format dot of the model's hyperforest, with the
// variables' names, into the file out.
Status model_dot(const Model &m, const std::string &out);
