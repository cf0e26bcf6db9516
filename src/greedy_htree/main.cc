// greedy_htree: builds a hypertree of width k and high weight from a
// weighted hypergraph, greedily, heaviest hyperedge first.
#include <stdlib.h>

#include "greedy_htree/greedy.h"
#include "greedy_htree/htree_writer.h"
#include "greedy_htree/run_state.h"
#include "greedy_htree/tool_options.h"
#include "greedy_htree/whgraph_reader.h"
#include "std/options.h"
#include "std/progress.h"

int main(int argc, char **argv) {
  progress_begin();
  OptProcess(argc, argv);
  srand(rand_seed);
  open_htree();
  read_whgraph(whgraph_file);
  compute();
  output();
  return 0;
}
