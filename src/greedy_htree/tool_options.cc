// The options of greedy_htree, each registered as it is defined. Linked into
// the tool and its tests only: other programs have options of their own.
#include "greedy_htree/tool_options.h"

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
