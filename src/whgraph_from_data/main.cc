// whgraph_from_data: the complete whgraph file of a table of discrete
// samples, weighted so that greedy_htree's hypertree of width k is a
// maximum-likelihood decomposable model of the samples.
#include <limits.h>

#include <thread>

#include "std/check.h"
#include "std/options.h"
#include "std/output_file.h"
#include "std/progress.h"
#include "whgraph_from_data/entropy.h"
#include "whgraph_from_data/samples.h"
#include "std/subset_ranks.h"
#include "whgraph_from_data/whgraph_writer.h"

// The options, in the order of their definition; each registers itself.
static bool has_header = opt_define_bool_wrap("header", &has_header, false,
                                              "the first line names the variables", false);
static bool write_comments = opt_define_bool_wrap(
    "comments", &write_comments, true,
    "'#' lines naming the source and the variables (off to pipe into --whgraph -)", false);
static int k = opt_define_int_wrap("k", &k, 0, "width of the hypertree (at least 1)", true);
static int threads =
    opt_define_int_wrap("threads", &threads, 0, "worker threads, 0 for all cores", false);
static string data_file = opt_define_string_wrap(
    "data", &data_file, "",
    "samples (input), one per line; commas separate values if the first line has one, "
    "else white space",
    true);
static string whgraph_file =
    opt_define_string_wrap("whgraph", &whgraph_file, "", "weighted hypergraph (output)", true);

int main(int argc, char **argv) {
  static const char kSig[] = "int main(int, char **)";
  progress_begin();
  OptProcess(argc, argv);
  CHECK_WHY(kSig, k >= 1, "k = %d", k);
  CHECK_WHY(kSig, threads >= 0, "threads = %d", threads);
  int nthreads = threads > 0 ? threads : (int)std::thread::hardware_concurrency();
  if (nthreads < 1) nthreads = 1;
  // The output is checked and opened before the samples are read, so that
  // a name that cannot be written fails at once.
  check_not_an_input("whgraph", whgraph_file, "data", data_file);
  OutputFile out;
  out.open(whgraph_file);

  SampleTable table;
  {
    string text;
    read_text(data_file, text);
    parse_samples(text, data_file == "-" ? "standard input" : data_file, has_header, nthreads,
                  table);
  }
  CHECK_WHY(kSig, subset_count(table.nv, k + 1) >= 0,
            "nv = %d, k = %d: the whgraph file would hold more than %d records", table.nv, k,
            INT_MAX);
  SubsetRanks idx;
  idx.init(table.nv, k + 1);

  CountConfig cfg;
  cfg.threads = nthreads;
  std::vector<double> h = subset_entropies(table, idx, cfg, [](int64_t done, int64_t total) {
    progress("counting joint values", "subsets", done, total);
  });
  progress_clear();

  std::vector<string> comments;
  if (write_comments) comments = comment_lines(table, data_file, k);
  write_whgraph_file(out, table, idx, k, h, comments, nthreads);
  return 0;
}
