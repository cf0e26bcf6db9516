#include "learn/improve_files.h"

#include <math.h>

#include <chrono>

#include "base/input.h"
#include "formats/htree_file.h"
#include "formats/whgraph_file.h"
#include "hypertree/true_weight.h"
#include "learn/thin.h"
#include "search/improve.h"

Status improve_files(const std::string &whgraph, const std::string &htree,
                     const ImproveRunOptions &opts, ImproveRun &run) {
  const int nthreads = opts.threads;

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
  Deadline deadline(opts.time_limit);
  if (!given) grow_ktree(g, nthreads, start, &deadline);
  double start_weight = true_weight(g, start.edges);
  if (!isfinite(start_weight))
    return input_error(CheckSite::none, source, 0,
                       "the weights of the start add up beyond the range of a double");

  KTree result = start;
  ImproveOptions o;
  o.threads = nthreads;
  o.max_moves = opts.max_moves;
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
  run.thinned = false;
  if (opts.thin) {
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
      run.thinned = true;
    }
  }
  run.nv = result.nv;
  run.k = result.k;
  run.start_weight = start_weight;
  run.result_weight = result_weight;
  run.moves = r.moves;
  run.spanning = r.spanning;
  run.spanning_kept = r.spanning_kept;
  run.timed_out = r.timed_out;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.edges = std::move(edges);
  return Status();
}
