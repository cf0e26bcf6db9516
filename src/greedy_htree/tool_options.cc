// The options of greedy_htree. They are kept apart from the rest of the run
// state so that other programs can use the readers with options of their own
// (they then define these variables themselves, without registering them).
#include <time.h>

#include "greedy_htree/run_state.h"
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
