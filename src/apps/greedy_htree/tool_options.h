// greedy_htree's options: the table its command line is read against, in
// the order of their definition, which orders each kind's lines of the
// usage text.
#pragma once

#include <time.h>

#include <string>

#include "base/options.h"

struct ToolOptions {
  int rand_seed = (int)time(nullptr);  // srand's seed; nothing draws from the generator
  bool debug = true;                   // the extra report lines
  bool verbose = false;                // accepted, changes nothing
  std::string comment;                 // accepted, changes nothing
  std::string whgraph_file, htree_file, hseed_file;
};

// Declares the options in t, each with its variable in o (whose values are
// the defaults).
void declare_tool_options(Options &t, ToolOptions &o);
