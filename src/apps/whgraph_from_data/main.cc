// whgraph_from_data: the complete whgraph file of a table of discrete
// samples, weighted so that greedy_htree's hypertree of width k is a
// maximum-likelihood decomposable model of the samples.
#include <limits.h>
#include <stdio.h>

#include "apps/common/program.h"
#include "base/input.h"
#include "base/output_file.h"
#include "base/progress.h"
#include "base/threads.h"
#include "entropy/entropy.h"
#include "formats/samples.h"
#include "formats/whgraph_file.h"
#include "formats/whgraph_names.h"
#include "hypertree/subset_ranks.h"

namespace {

// The most variables whose file of width k has no more records than an int
// counts (k + 1 <= 2^30).
int64_t max_variables(int k) {
  int64_t lo = 0, hi = (int64_t)1 << 30;
  while (lo < hi) {
    int64_t mid = (lo + hi + 1) / 2;
    if (subset_count((int)mid, k + 1) >= 0)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

}  // namespace

int main(int argc, char **argv) {
  std::string data, out_name;
  int k = 0, threads = 0;
  bool header = false, comments = true;
  Options opts({"whgraph_from_data",
                "--data FILE --k K --out OUT [--header] [--threads N] [--nocomments]",
                HTREE_VERSION});
  opts.text("data", &data,
            "samples (input), one per line; commas separate values if the first line that is "
            "not blank has one, else white space")
      .required();
  opts.integer("k", &k, 1, (1 << 30) - 1, "width of the hypertree").required().value("K");
  opts.text("out", &out_name, "weighted hypergraph (output)")
      .required()
      .alias("whgraph")
      .value("OUT");
  opts.flag("header", &header, "the first line names the variables");
  opts.integer("threads", &threads, 0, kMaxThreads, "worker threads, 0 for one a core");
  opts.flag("comments", &comments,
            "'#' lines naming the source and the variables; unless given: on for a named "
            "file, off for - (greedy_htree --whgraph - does not skip them)")
      .shown_default("");
  return run_program(opts, argc, argv, [&]() -> Status {
    const int nthreads = worker_threads(threads);
    if (!opts.given("comments")) comments = out_name != "-";
    // The output is checked and opened before the samples are read, so that
    // a name that cannot be written fails at once.
    TRY(check_not_an_input("out", out_name, "data", data));
    OutputFile out;
    TRY(out.open(out_name));

    // The number of variables is checked as soon as the first line is read.
    auto check_width = [&](int64_t nv) -> Status {
      if (k > nv)
        return input_error(CheckSite::none, source_name(data), 0,
                           "k = %d, but the data has %lld variables", k, (long long)nv);
      if (subset_count((int)nv, k + 1) < 0)
        return input_error(CheckSite::none, source_name(data), 0,
                           "nv = %lld, k = %d: the whgraph file would hold more than %d records",
                           (long long)nv, k, INT_MAX);
      return Status();
    };
    SampleTable table;
    TRY(read_samples(data, header, table, check_width, max_variables(k)));
    SubsetRanks idx;
    idx.init(table.nv, k + 1);

    CountConfig cfg;
    cfg.threads = nthreads;
    std::vector<double> h = subset_entropies(table, idx, cfg, [](int64_t done, int64_t total) {
      progress("counting joint values", "subsets", done, total);
    });
    progress_clear();

    std::vector<std::string> lines;
    if (comments) lines = names_header_lines(table.names, table.nv, table.n, table.comma, data, k);
    write_whgraph(
        out, table.nv, k, [&](const int *v, int s) { return moebius_weight(idx, h, v, s); }, lines,
        nthreads);
    TRY(out.commit());
    if (!header && first_row_looks_like_names(category_counts(table), table.n))
      fprintf(stderr,
              "whgraph_from_data: note: each column's first value occurs on the first line only, "
              "as column names would; did you forget --header?\n");
    return Status();
  });
}
