// htree_improve's run on its files: the whgraph read and its weights
// checked against the range of a double, the start read (or grown), the
// local search, and with thin the stepwise search down to a hyperforest;
// the program prints the report and writes the result, and the Python
// bindings return them.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/int_vec.h"

struct ImproveRunOptions {
  int threads = 1;  // worker_threads' count
  double time_limit = 0;
  int max_moves = -1;
  bool thin = false;
};

struct ImproveRun {
  int nv = 0, k = 0;
  double start_weight = 0, result_weight = 0;  // true weights
  int moves = 0;
  bool spanning = false, spanning_kept = false, timed_out = false, thinned = false;
  double seconds = 0;         // of the growth, the search and the thinning
  std::vector<IntVec> edges;  // the result, in the order of its htree file
};

// whgraph: the whgraph file; htree: the start's htree file, "" for a growth
// of its own. A start that is no hypertree of the whgraph is bad input.
Status improve_files(const std::string &whgraph, const std::string &htree,
                     const ImproveRunOptions &opts, ImproveRun &run);
