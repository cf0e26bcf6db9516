#include "greedy_htree/run_state.h"

#include <time.h>

#include "std/options.h"

// The options, in the order of their definition; each registers itself.
int rand_seed = opt_define_int_wrap("rand_seed", &rand_seed, (int)time(nullptr),
                                    "number to call srand with", false);
bool log_debug = opt_define_bool_wrap("debug", &log_debug, true, "debugging on/off", false);
bool log_verbose =
    opt_define_bool_wrap("verbose", &log_verbose, false, "verbose on/off", false);
string comment =
    opt_define_string_wrap("comment", &comment, "", "a description of this run", false);
string whgraph_file = opt_define_string_wrap("whgraph", &whgraph_file, "",
                                             "weighted hypergraph (input)", true);
string htree_file = opt_define_string_wrap("htree", &htree_file, "",
                                           "hypertree in format of whgraph (output)", true);
string hseed_file =
    opt_define_string_wrap("hseed", &hseed_file, "", "hyperforest seed (input)", false);

int nv = 0, nh = 0, k = 0;

Hedges hedges;
Weights weights;
Invhedges invhedges;

std::vector<bool> in_hforest;
std::vector<IntSet> incid_maxh;
IntSet leaves;

pqueue pq;

double whgraph_weight = 0, singleton_weight = 0, hforest_weight = 0;

int nkh = 0;
int nremovedh = 0;
int nreductions = 0;
int64_t total_leaves_reduced = 0;

void reset_run_state() {
  nv = nh = k = 0;
  hedges = Hedges();
  weights = Weights();
  invhedges = Invhedges();
  in_hforest.clear();
  incid_maxh.clear();
  leaves = IntSet();
  pq.allocate(0);
  whgraph_weight = singleton_weight = hforest_weight = 0;
  nkh = nremovedh = nreductions = 0;
  total_leaves_reduced = 0;
}
