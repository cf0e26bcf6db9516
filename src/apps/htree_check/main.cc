// htree_check: checks that an htree file is a hypertree or a hyperforest
// of a whgraph file (or an hseed file a hyperforest of it, as greedy_htree
// reads a seed) and prints its weight, recomputed from the weights of the
// file.
#include <float.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "apps/common/program.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/output_file.h"
#include "formats/htree_file.h"
#include "formats/whgraph_file.h"
#include "hypertree/true_weight.h"

int main(int argc, char **argv) {
  std::string whgraph, htree, hseed;
  double expect = 0;
  Options opts({"htree_check", "--whgraph G (--htree T | --hseed S) [--expect W]", HTREE_VERSION});
  opts.text("whgraph", &whgraph, "weighted hypergraph (input)").required().value("G");
  opts.text("htree", &htree, "hypertree or hyperforest to check (this or --hseed)").value("T");
  opts.text("hseed", &hseed, "hyperforest to check: at most nv-k hyperedges").value("S");
  opts.real("expect", &expect, -DBL_MAX, DBL_MAX, "weight to compare with, e.g. the tool's report")
      .value("W")
      .shown_default("");
  return run_program(opts, argc, argv, [&]() -> Status {
    const bool seed = !hseed.empty();
    if (!seed && htree.empty()) return usage_error("missing option --htree (or --hseed)");
    if (seed && !htree.empty()) return usage_error("give --htree or --hseed, not both");
    const std::string &tree_name = seed ? hseed : htree;
    TRY(one_standard_input({{"whgraph", whgraph}, {seed ? "hseed" : "htree", tree_name}}));

    Whgraph g;
    HtreeFile t;
    JunctionTree jt;
    TRY(read_checked_htree(whgraph, tree_name, !seed, g, t, jt));

    double w = true_weight(g, t.edges);
    const bool forest = seed || !full_hypertree(t);
    if (seed || !forest) {
      printf("%s: %d hyperedges of %d vertices, nv = %d, k = %d, acyclic\n",
             seed ? "hyperforest ok" : "hypertree ok", t.n, g.k + 1, g.nv, g.k);
    } else {
      // A hyperforest: its hyperedges' sizes, its trees (the roots of the
      // junction forest) and the vertices in none of them.
      size_t lo = (size_t)g.k + 1, hi = 1;
      std::vector<bool> held(g.nv, false);
      for (const IntVec &e : t.edges) {
        lo = std::min(lo, e.size());
        hi = std::max(hi, e.size());
        for (int v : e) held[v] = true;
      }
      std::string sizes = t.n == 0 ? "no hyperedges"
                          : lo == hi
                              ? strf("%d hyperedge%s of %d vert%s", t.n, t.n == 1 ? "" : "s",
                                     (int)hi, hi == 1 ? "ex" : "ices")
                              : strf("%d hyperedges of %d to %d vertices", t.n, (int)lo, (int)hi);
      int trees = (int)std::count(jt.parent.begin(), jt.parent.end(), -1);
      int lone = (int)std::count(held.begin(), held.end(), false);
      printf("hyperforest ok: %s, nv = %d, k = %d, acyclic\n", sizes.c_str(), g.nv, g.k);
      printf("trees = %d, vertices in no hyperedge = %d\n", trees, lone);
    }
    printf("# %s weight = %s\n", forest ? "hforest" : "htree", weight_text(w).c_str());
    if (opts.given("expect")) {
      printf("expected = %s\n", weight_text(expect).c_str());
      printf("difference = %s\n", weight_text(w - expect).c_str());
    }
    return finish_stdout();
  });
}
