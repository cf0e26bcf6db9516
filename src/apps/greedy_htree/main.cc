// greedy_htree: builds a hypertree of width k and high weight from a
// weighted hypergraph, greedily, heaviest hyperedge first.
//
// The road of a run: the command line; the htree file opened (a temporary
// file beside it), so that a name that cannot be written fails before the
// reading; the whgraph read; the queue filled; the seed added; the greedy
// loop; the report and the htree file, renamed into place. Every failure on
// the way is reported by its line in check_lines.cc.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>

#include "apps/greedy_htree/check_lines.h"
#include "apps/greedy_htree/tool_options.h"
#include "base/options.h"
#include "base/output_file.h"
#include "base/progress.h"
#include "formats/htree_file.h"
#include "formats/whgraph_file.h"
#include "greedy/greedy.h"

namespace {

// The report on standard output and the htree file; nothing reaches the
// file's name unless all of it, the report included, was written.
Status report(const ToolOptions &o, const Whgraph &g, const GreedyBuilder &b, OutputFile &out) {
  // Finite priorities can still add up beyond the range of a double; such a
  // total is no weight to report, and nothing is written.
  const double weight = b.weight();
  if (!isfinite(weight))
    return input_error(CheckSite::report_weight_finite, "", 0,
                       "the hypertree's weight adds up to %f", weight);
  if (o.debug) {
    printf("# removed hyperedges = %d (%d-%d)\n", b.taken_off_queue(), b.accepted(), g.nh);
    // Without any reduction (nv == k) the quotient is shown as 0, not 0/0.
    double ave = b.reductions() ? (double)b.leaves_reduced() / (double)b.reductions() : 0.0;
    printf("ave # leaves reduced per Graham reduction = %lld/%d = %f\n",
           (long long)b.leaves_reduced(), b.reductions(), ave);
  }
  printf("# htree weight = %.16f\n", weight);
  printf("offset = %.16f\n", weight - g.singleton_weight);

  std::vector<IntVec> edges = b.hypertree();
  TRY(write_htree(out.stream(), o.htree_file, g.nv, g.k, edges));
  if ((int)edges.size() != g.nv - g.k)
    return input_error(CheckSite::htree_lines, "", 0, "%d hyperedges, not nv-k = %d",
                       (int)edges.size(), g.nv - g.k);
  // The report itself must have reached standard output before the htree
  // file takes its place: a run that could not print it fails and leaves
  // the htree file as it was.
  bool reported = fflush(stdout) == 0 && !ferror(stdout) && std::cout.good();
  if (!reported)
    return input_error(CheckSite::report_stdout, "", 0,
                       "cannot write the report to standard output: %s", strerror(errno));
  return out.commit();
}

Status run(int argc, char **argv, bool &help) {
  ToolOptions o;
  Options opts({"greedy_htree", "", ""});
  declare_tool_options(opts, o);
  ParseOutcome outcome;
  TRY(parse_tool_options(argc, argv, opts, outcome));
  if (outcome == ParseOutcome::help) {
    fputs(tool_usage_text(opts, argv[0]).c_str(), stdout);
    help = true;
    return Status();
  }
  srand(o.rand_seed);

  TRY(check_not_an_input("htree", o.htree_file, "whgraph", o.whgraph_file));
  TRY(check_not_an_input("htree", o.htree_file, "hseed", o.hseed_file));
  OutputFile out;
  TRY(out.open(o.htree_file));

  Whgraph g;
  TRY(read_whgraph(o.whgraph_file, g));
  if (o.debug) printf("whgraph weight: %f\n", g.whgraph_weight);

  GreedyBuilder b(g);
  TRY(b.fill_queue());
  if (!o.hseed_file.empty()) {
    Seed seed;
    TRY(read_hseed(o.hseed_file, g, seed));
    TRY(b.apply_seed(seed.hyperedges, seed.records));
  }
  PickListener picked;
  if (o.debug)
    picked = [&g](int h, double p) {
      std::cout << "picked " << g.vertices(h) << "; add " << p << " weight" << std::endl;
    };
  TRY(b.run(picked));
  return report(o, g, b, out);
}

// Prints the line of a failed check (or the missing-parameter message) on
// standard error, after what the run printed so far; the exit status.
int fail(const Error &e) {
  progress_clear();
  fflush(stdout);
  if (e.site == CheckSite::missing_parameter) {
    fprintf(stderr, "%s\n", e.what.c_str());
    return 1;
  }
  fprintf(stderr, "%s\n", check_line(program_invocation_short_name, e).c_str());
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  progress_begin();
  try {
    bool help = false;
    Status s = run(argc, argv, help);
    if (!s) return fail(s.error());
    return help ? 1 : 0;  // the usage text ends the run with status 1
  } catch (...) {
    return fail(error_of_current_exception());
  }
}
