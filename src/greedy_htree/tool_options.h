// The options of greedy_htree, filled by OptProcess from the command line.
// The tool's readers and writer read them, so a program that uses those
// without the tool's command line defines the ones they read itself, with
// fixed values (htree_check: log_debug).
#pragma once

#include <string>

using std::string;

extern int rand_seed;        // srand seed; nothing draws from the generator
extern bool log_debug;       // extra report and progress lines
extern bool log_verbose;     // accepted, changes nothing
extern string comment;       // accepted, changes nothing
extern string whgraph_file;  // the weighted hypergraph to read
extern string htree_file;    // where the hypertree goes
extern string hseed_file;    // optional maximal hyperedges to start from
