// htree_improve: a heavier hypertree of a whgraph file by local search,
// from a given hypertree or from a growth of its own; reports the true
// weight of the start and of the result, as htree_check computes it.
#include <math.h>
#include <stdio.h>

#include <chrono>

#include "apps/common/program.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/output_file.h"
#include "base/threads.h"
#include "formats/htree_file.h"
#include "formats/whgraph_file.h"
#include "learn/improve_files.h"

int main(int argc, char **argv) {
  std::string whgraph, htree, out_name;
  int threads = 0, max_moves = -1;
  bool thin = false;
  double time_limit = 0;
  Options opts({"htree_improve",
                "--whgraph G [--htree START] --out T [--threads N] [--time-limit S] [--max-moves "
                "N] [--thin]",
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
  opts.flag("thin", &thin,
            "then add and delete edges while the weight gains, down to a hyperforest (for "
            "penalised weights: whgraph_from_data --score bic or bdeu)");
  opts.integer("max-moves", &max_moves, -1, INT32_MAX,
               "moves at most (0: the start as it is; -1: no limit)");
  return run_program(opts, argc, argv, [&]() -> Status {
    TRY(one_standard_input({{"whgraph", whgraph}, {"htree", htree}}));
    TRY(check_not_an_input("out", out_name, "whgraph", whgraph));
    if (!htree.empty()) TRY(check_not_an_input("out", out_name, "htree", htree));
    OutputFile out;
    TRY(out.open(out_name));
    ImproveRunOptions o;
    o.threads = worker_threads(threads);
    o.time_limit = time_limit;
    o.max_moves = max_moves;
    o.thin = thin;
    ImproveRun run;
    TRY(improve_files(whgraph, htree, o, run));

    // With --out - the hypertree alone goes to standard output, so that it
    // can be piped on; the report then goes to standard error.
    FILE *rep = out_name == "-" ? stderr : stdout;
    fprintf(rep, "start weight = %s\n", weight_text(run.start_weight).c_str());
    fprintf(rep, "result weight = %s\n", weight_text(run.result_weight).c_str());
    fprintf(rep, "moves = %d\n", run.moves);
    fprintf(rep, "time = %.3f s\n", run.seconds);
    if (run.spanning)
      fprintf(rep, "k = 1: a maximum-weight spanning tree is optimal; %s\n",
              run.spanning_kept ? "returned as it is" : "the start replaced by one");
    if (run.timed_out) fprintf(rep, "stopped by the time limit\n");
    if (run.thinned)
      fprintf(rep, "thinned: a hyperforest of %d hyperedges\n", (int)run.edges.size());
    TRY(write_htree(out.stream(), out_name, run.nv, run.k, run.edges));
    return out.commit();
  });
}
