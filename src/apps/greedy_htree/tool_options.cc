#include "apps/greedy_htree/tool_options.h"

#include <stdint.h>

void declare_tool_options(Options &t, ToolOptions &o) {
  t.integer("rand_seed", &o.rand_seed, INT32_MIN, INT32_MAX, "number to call srand with");
  t.flag("debug", &o.debug, "debugging on/off");
  t.flag("verbose", &o.verbose, "verbose on/off");
  t.text("comment", &o.comment, "a description of this run");
  t.text("whgraph", &o.whgraph_file, "weighted hypergraph (input)").required();
  t.text("htree", &o.htree_file, "hypertree in format of whgraph (output)").required();
  t.text("hseed", &o.hseed_file, "hyperforest seed (input)");
}
