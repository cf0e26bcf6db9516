// The variables that the whgraph reader and the rest of the tool's library
// read as greedy_htree's options. Here they are plain globals with fixed
// values, not registered as options: the companion programs have options
// of their own, and read_whgraph then prints no report line.
#include "greedy_htree/run_state.h"

int rand_seed = 0;
bool log_debug = false;
bool log_verbose = false;
string comment;
string whgraph_file;
string htree_file;
string hseed_file;
