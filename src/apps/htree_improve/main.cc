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
#include "hypertree/true_weight.h"
#include "learn/thin.h"
#include "search/improve.h"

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
    const int nthreads = worker_threads(threads);

    Whgraph g;
    TRY(read_whgraph(whgraph, g));
    const std::string source = source_name(whgraph);
    // Weights that add up beyond the range of a double: refused, as
    // greedy_htree refuses them, rather than searched with infinite gains.
    const WeightScale scale = weight_scale(g);
    int64_t bad = weight_out_of_range(g, scale, nthreads);
    if (bad == 0)
      return input_error(CheckSite::none, source, 0,
                         "the one-vertex weights add up beyond the range of a double");
    if (bad > 0) {
      IntVec v;
      g.ranks.unrank((int)bad, v);
      std::string list;
      for (int x : v) list += (list.empty() ? "" : " ") + std::to_string(x);
      int rec = g.invhedges.find_rank((int)bad);
      return input_error(CheckSite::none, source, 0,
                         "record %d (%s): the weights of its subsets add up beyond the range of "
                         "a double",
                         rec, list.c_str());
    }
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
    // One limit for the growth and the search.
    Deadline deadline(time_limit);
    if (!given) grow_ktree(g, nthreads, start, &deadline);
    double start_weight = true_weight(g, start.edges);
    if (!isfinite(start_weight))
      return input_error(CheckSite::none, source, 0,
                         "the weights of the start add up beyond the range of a double");

    KTree result = start;
    ImproveOptions o;
    o.threads = nthreads;
    o.max_moves = max_moves;
    o.deadline = &deadline;
    o.gain_floor = scale.floor;
    o.start_grown = !given;
    ImproveResult r = improve(g, result, start_weight, o);
    double result_weight = true_weight(g, result.edges);
    if (!isfinite(result_weight))
      return input_error(CheckSite::none, source, 0,
                         "the weights of the result add up beyond the range of a double");
    // Rounding in the gains must never make the result lighter than its start.
    if (result_weight < start_weight) {
      result = start;
      result_weight = start_weight;
      r.moves = 0;
    }
    std::vector<IntVec> edges = sorted_edges(result);
    // Under a penalised score a smaller clique, or a cut link, can weigh
    // more: edges of the graph are added and deleted while the weight gains
    // and the result stays a hyperforest of width k.
    bool thinned = false;
    if (thin) {
      const SetScore f = [&](const IntVec &s) {
        long double sum = 0;
        IntVec sub;
        for (uint64_t mask = 1; mask < (uint64_t)1 << s.size(); mask++) {
          sub.clear();
          for (size_t i = 0; i < s.size(); i++)
            if (mask >> i & 1) sub.push_back(s[i]);
          sum += g.weight_at_rank(g.ranks.rank(sub));
        }
        return (double)sum;
      };
      std::vector<IntVec> forest =
          stepwise_hyperforest(g.nv, g.k, edges, f, min_gain(result_weight, scale.floor));
      const double w = true_weight(g, forest);
      if (w > result_weight) {
        edges = forest;
        result_weight = w;
        thinned = true;
      }
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // With --out - the hypertree alone goes to standard output, so that it
    // can be piped on; the report then goes to standard error.
    FILE *rep = out_name == "-" ? stderr : stdout;
    fprintf(rep, "start weight = %s\n", weight_text(start_weight).c_str());
    fprintf(rep, "result weight = %s\n", weight_text(result_weight).c_str());
    fprintf(rep, "moves = %d\n", r.moves);
    fprintf(rep, "time = %.3f s\n", secs);
    if (r.spanning)
      fprintf(rep, "k = 1: a maximum-weight spanning tree is optimal; %s\n",
              r.spanning_kept ? "returned as it is" : "the start replaced by one");
    if (r.timed_out) fprintf(rep, "stopped by the time limit\n");
    if (thinned) fprintf(rep, "thinned: a hyperforest of %d hyperedges\n", (int)edges.size());
    TRY(write_htree(out.stream(), out_name, result.nv, result.k, edges));
    return out.commit();
  });
}
