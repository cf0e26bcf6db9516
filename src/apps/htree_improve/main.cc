// htree_improve: a heavier hypertree of a whgraph file by local search,
// from a given hypertree or from a growth of its own; reports the true
// weight of the start and of the result, as htree_check computes it.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <chrono>

#include "greedy_htree/run_state.h"
#include "greedy_htree/whgraph_reader.h"
#include "htree_improve/improve.h"
#include "htree_tools/htree_file.h"
#include "htree_tools/htree_weight.h"
#include "htree_tools/junction_tree.h"
#include "std/check.h"
#include "std/input.h"
#include "std/options.h"
#include "std/output_file.h"
#include "std/progress.h"
#include "std/strict_options.h"

// The one option of the tool that its whgraph reader reads: off, so that the
// reader prints no report line.
bool log_debug = false;

static string improve_whgraph = opt_define_string_wrap("whgraph", &improve_whgraph, "",
                                                       "weighted hypergraph (input)", true);
static string improve_htree = opt_define_string_wrap(
    "htree", &improve_htree, "", "hypertree to start from (default: a growth of its own)", false);
static string improve_out =
    opt_define_string_wrap("out", &improve_out, "", "improved hypertree (output)", true);
static int improve_threads =
    opt_define_int_wrap("threads", &improve_threads, 1, "threads of the search", false);
static string improve_time = opt_define_string_wrap(
    "time-limit", &improve_time, "", "seconds after which the search stops (default: none)",
    false);
static int improve_max_moves = opt_define_int_wrap(
    "max-moves", &improve_max_moves, -1, "moves at most (0: the start as it is; -1: no limit)",
    false);

static const char kMain[] = "int main(int, char **)";
static const ProgramInfo kProgram = {
    "htree_improve",
    "--whgraph G [--htree START] --out T [--threads N] [--time-limit S] [--max-moves N]",
    HTREE_VERSION};

static void write_htree(OutputFile &out, const KTree &t) {
  FILE *f = out.stream();
  const char *name = out.name().c_str();
  std::vector<IntVec> edges = sorted_edges(t);
  int written = fprintf(f, "%d %d %d\n", t.nv, (int)edges.size(), t.k);
  for (const IntVec &e : edges) {
    if (written >= 0) written = fprintf(f, "%d", (int)e.size());
    for (int v : e)
      if (written >= 0) written = fprintf(f, " %d", v);
    if (written >= 0) written = fprintf(f, "\n");
  }
  CHECK_WHY(kMain, written >= 0, "cannot write '%s': %s", name, strerror(errno));
}

int main(int argc, char **argv) {
  progress_begin();
  OptProcessStrict(argc, argv, kProgram);
  CHECK_WHY(kMain, improve_threads >= 1, "--threads %d: at least 1", improve_threads);
  CHECK_WHY(kMain, improve_max_moves >= -1, "--max-moves %d: at least -1 (no limit)",
            improve_max_moves);
  double time_limit = 0;
  if (!improve_time.empty())
    CHECK_WHY(kMain, parse_double(improve_time, time_limit) && time_limit > 0,
              "--time-limit %s is not a positive number of seconds", improve_time.c_str());
  CHECK_WHY(kMain, !(improve_whgraph == "-" && improve_htree == "-"),
            "the whgraph file and the htree file cannot both be standard input");
  check_not_an_input("out", improve_out, "whgraph", improve_whgraph);
  if (!improve_htree.empty()) check_not_an_input("out", improve_out, "htree", improve_htree);
  OutputFile out;
  out.open(improve_out);

  read_whgraph(improve_whgraph);
  CHECK_WHY(kMain, nv >= k, "nv = %d, k = %d: a hypertree needs nv >= k", nv, k);

  KTree start;
  bool given = !improve_htree.empty();
  if (given) {
    // A start that is no hypertree of G is bad input here, not a verdict.
    set_htree_invalid_status(2);
    HtreeRules rules;
    rules.nv = nv;
    rules.k = k;
    rules.full = true;
    HtreeFile h;
    read_htree_file(improve_htree, rules, h);
    JunctionTree jt;
    checked_junction_tree(nv, h, kMain, jt);
    ktree_from_parents(nv, k, h.edges, jt.parent, start);
    std::string why;
    CHECK_WHY(kMain, valid_ktree(start, &why), "%s: no hypertree: %s", improve_htree.c_str(),
              why.c_str());
  }

  auto t0 = std::chrono::steady_clock::now();
  if (!given) grow_ktree(nv, k, improve_threads, start);
  double start_weight = true_weight(start.edges);

  KTree result = start;
  ImproveOptions o;
  o.threads = improve_threads;
  o.time_limit = time_limit;
  o.max_moves = improve_max_moves;
  o.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ImproveResult r = improve(result, start_weight, o);
  double result_weight = true_weight(result.edges);
  // Rounding in the gains must never make the result lighter than its start.
  if (result_weight < start_weight) {
    result = start;
    result_weight = start_weight;
    r.moves = 0;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  printf("start weight = %.16f\n", start_weight);
  printf("result weight = %.16f\n", result_weight);
  printf("moves = %d\n", r.moves);
  printf("time = %.3f s\n", secs);
  if (r.timed_out) printf("stopped by the time limit\n");
  write_htree(out, result);
  out.commit();
  return 0;
}
