// htree_check: checks that an htree file is a hypertree of a whgraph file
// (or an hseed file a hyperforest of it) and prints its weight, recomputed
// from the weights of the file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "greedy_htree/run_state.h"
#include "greedy_htree/tool_options.h"
#include "greedy_htree/whgraph_reader.h"
#include "htree_tools/htree_file.h"
#include "htree_tools/htree_weight.h"
#include "htree_tools/junction_tree.h"
#include "std/alloc.h"
#include "std/check.h"
#include "std/input.h"
#include "std/options.h"
#include "std/strict_options.h"
#include "std/output_file.h"
#include "std/progress.h"

// The one option of the tool that its whgraph reader reads: off, so that the
// reader prints no report line.
bool log_debug = false;

static string check_whgraph = opt_define_string_wrap("whgraph", &check_whgraph, "",
                                                     "weighted hypergraph (input)", true);
static string check_htree = opt_define_string_wrap(
    "htree", &check_htree, "", "hypertree to check: nv-k hyperedges (this or --hseed)", false);
static string check_hseed = opt_define_string_wrap(
    "hseed", &check_hseed, "", "hyperforest to check: at most nv-k hyperedges", false);
static string check_expect = opt_define_string_wrap(
    "expect", &check_expect, "", "weight to compare with, e.g. the tool's report", false);

static const char kMain[] = "int main(int, char **)";
static const ProgramInfo kProgram = {
    "htree_check", "--whgraph G (--htree T | --hseed S) [--expect W]", HTREE_VERSION};

int main(int argc, char **argv) {
  progress_begin();
  OptProcessStrict(argc, argv, kProgram);
  bool seed = !check_hseed.empty();
  if (!seed && check_htree.empty())
    strict_usage_error(kProgram, "missing option --htree (or --hseed)");
  CHECK_WHY(kMain, check_htree.empty() || check_hseed.empty(),
            "give --htree or --hseed, not both");
  const string &tree_name = seed ? check_hseed : check_htree;
  CHECK_WHY(kMain, !(check_whgraph == "-" && tree_name == "-"),
            "the whgraph file and the %s file cannot both be standard input",
            seed ? "hseed" : "htree");
  double expect = 0;
  if (!check_expect.empty())
    CHECK_WHY(kMain, parse_double(check_expect, expect), "--expect %s is not a number",
              check_expect.c_str());

  read_whgraph(check_whgraph);

  HtreeRules rules;
  rules.nv = nv;
  rules.k = k;
  rules.full = !seed;
  HtreeFile t;
  read_htree_file(tree_name, rules, t);

  JunctionTree jt;
  checked_junction_tree(nv, t, kMain, jt);

  double w = true_weight(t.edges);
  printf("%s: %d hyperedges of %d vertices, nv = %d, k = %d, acyclic\n",
         seed ? "hyperforest ok" : "hypertree ok", t.n, k + 1, nv, k);
  printf("# %s weight = %.16f\n", seed ? "hforest" : "htree", w);
  if (!check_expect.empty()) {
    printf("expected = %.16f\n", expect);
    printf("difference = %.16f\n", w - expect);
  }
  finish_stdout();
  return 0;
}
