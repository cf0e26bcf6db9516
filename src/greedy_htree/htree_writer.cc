#include "greedy_htree/htree_writer.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <iostream>

#include "greedy_htree/run_state.h"
#include "greedy_htree/tool_options.h"
#include "std/check.h"
#include "std/output_file.h"

// The htree file, open from open_htree() until output() commits it.
static OutputFile htree_out;

void open_htree() {
  check_not_an_input("htree", htree_file, "whgraph", whgraph_file);
  check_not_an_input("htree", htree_file, "hseed", hseed_file);
  htree_out.open(htree_file);
}

void output() {
  static const char kSig[] = "void output()";
  // Finite priorities can still add up beyond the range of a double; such a
  // total is no weight to report, and nothing is written.
  CHECK_WHY(kSig, isfinite(hforest_weight), "the hypertree's weight adds up to %f",
            hforest_weight);
  const char *name = htree_file.c_str();
  if (!htree_out.is_open()) open_htree();
  FILE *f = htree_out.stream();

  if (log_debug) {
    printf("# removed hyperedges = %d (%d-%d)\n", nremovedh, nkh, nh);
    // Without any reduction (nv == k) the quotient is shown as 0, not 0/0.
    double ave = nreductions ? (double)total_leaves_reduced / (double)nreductions : 0.0;
    printf("ave # leaves reduced per Graham reduction = %lld/%d = %f\n",
           (long long)total_leaves_reduced, nreductions, ave);
  }
  printf("# htree weight = %.16f\n", hforest_weight);
  printf("offset = %.16f\n", hforest_weight - singleton_weight);

  // Every write is checked: a run never ends well with an htree file it
  // could not write (a full disk, /dev/full, a broken pipe).
  int written = fprintf(f, "%d %d %d\n", nv, nkh, k);
  CHECK_WHY(kSig, written >= 0, "cannot write '%s': %s", name, strerror(errno));
  int n = 0;
  IntVec hv;
  for (int h = 0; h < nh; h++) {
    if (!in_hforest[h] || hedges.size_of(h) != k + 1) continue;
    hedges.get(h, hv);
    written = fprintf(f, "%d", (int)hv.size());
    for (int v : hv)
      if (written >= 0) written = fprintf(f, " %d", v);
    if (written >= 0) written = fprintf(f, "\n");
    CHECK_WHY(kSig, written >= 0, "cannot write '%s': %s", name, strerror(errno));
    n++;
  }
  CHECK(kSig, n == nv-k);
  // The report itself must have reached standard output before the htree
  // file takes its place: a run that could not print it fails and leaves
  // the htree file as it was.
  int reported = fflush(stdout) == 0 && !ferror(stdout) && std::cout.good();
  CHECK_WHY(kSig, reported, "cannot write the report to standard output: %s", strerror(errno));
  htree_out.commit();
}
