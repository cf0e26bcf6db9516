// htree_improve: a heavier hypertree of a whgraph file by local search,
// from a given hypertree or from a growth of its own; reports the true
// weight of the start and of the result, as htree_check computes it.
#include <stdio.h>

#include <chrono>

#include "apps/common/program.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/output_file.h"
#include "base/threads.h"
#include "formats/htree_file.h"
#include "formats/whgraph_file.h"
#include "hypertree/true_weight.h"
#include "search/improve.h"

int main(int argc, char **argv) {
  std::string whgraph, htree, out_name;
  int threads = 0, max_moves = -1;
  double time_limit = 0;
  Options opts(
      {"htree_improve",
       "--whgraph G [--htree START] --out T [--threads N] [--time-limit S] [--max-moves N]",
       HTREE_VERSION});
  opts.text("whgraph", &whgraph, "weighted hypergraph (input)").required().value("G");
  opts.text("htree", &htree, "hypertree to start from (default: a growth of its own)")
      .value("START")
      .shown_default("");
  opts.text("out", &out_name, "improved hypertree (output)").required().value("T");
  opts.integer("threads", &threads, 0, kMaxThreads, "threads of the search, 0 for one a core");
  opts.real("time-limit", &time_limit, 0, 1e12, "seconds after which the search stops")
      .above()
      .value("S")
      .shown_default("none");
  opts.integer("max-moves", &max_moves, -1, INT32_MAX,
               "moves at most (0: the start as it is; -1: no limit)");
  return run_program(opts, argc, argv, [&]() -> Status {
    TRY(one_standard_input({{"whgraph", whgraph}, {"htree", htree}}));
    TRY(check_not_an_input("out", out_name, "whgraph", whgraph));
    if (!htree.empty()) TRY(check_not_an_input("out", out_name, "htree", htree));
    OutputFile out;
    TRY(out.open(out_name));
    const int nthreads = worker_threads(threads);

    Whgraph g;
    TRY(read_whgraph(whgraph, g));
    KTree start;
    const bool given = !htree.empty();
    if (given) {
      // A start that is no hypertree of G is bad input here, not a verdict.
      HtreeRules rules;
      rules.nv = g.nv;
      rules.k = g.k;
      rules.full = true;
      rules.invalid = Error::input;
      HtreeFile h;
      TRY(read_htree_file(htree, rules, h));
      JunctionTree jt;
      TRY(checked_junction_tree(h, rules, jt));
      ktree_from_parents(g.nv, g.k, h.edges, jt.parent, start);
      std::string why;
      ENSURE_WHY(CheckSite::none, valid_ktree(start, &why), "%s: no hypertree: %s", htree.c_str(),
                 why.c_str());
    }

    auto t0 = std::chrono::steady_clock::now();
    if (!given) grow_ktree(g, nthreads, start);
    double start_weight = true_weight(g, start.edges);

    KTree result = start;
    ImproveOptions o;
    o.threads = nthreads;
    o.time_limit = time_limit;
    o.max_moves = max_moves;
    o.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ImproveResult r = improve(g, result, start_weight, o);
    double result_weight = true_weight(g, result.edges);
    // Rounding in the gains must never make the result lighter than its start.
    if (result_weight < start_weight) {
      result = start;
      result_weight = start_weight;
      r.moves = 0;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    printf("start weight = %s\n", weight_text(start_weight).c_str());
    printf("result weight = %s\n", weight_text(result_weight).c_str());
    printf("moves = %d\n", r.moves);
    printf("time = %.3f s\n", secs);
    if (r.timed_out) printf("stopped by the time limit\n");
    TRY(write_htree(out.stream(), out_name, result.nv, result.k, sorted_edges(result)));
    return out.commit();
  });
}
