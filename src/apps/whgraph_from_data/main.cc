// whgraph_from_data: the complete whgraph file of a table of discrete
// samples, weighted so that greedy_htree's hypertree of width k is a
// maximum-likelihood decomposable model of the samples.
#include <limits.h>

#include <algorithm>
#include <thread>

#include "std/check.h"
#include "std/options.h"
#include "std/strict_options.h"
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
    "'#' lines naming the source and the variables; unless given: on for a named "
    "--whgraph file, off for - (greedy_htree --whgraph - does not skip them)",
    false);
static int k = opt_define_int_wrap("k", &k, 0, "width of the hypertree (at least 1)", true);
static int threads = opt_define_int_wrap("threads", &threads, 0,
                                         "worker threads, 0 for all cores (at most 256)", false);
static string data_file = opt_define_string_wrap(
    "data", &data_file, "",
    "samples (input), one per line; commas separate values if the first line that is not blank has one, "
    "else white space",
    true);
static string whgraph_file =
    opt_define_string_wrap("whgraph", &whgraph_file, "", "weighted hypergraph (output)", true);

static const ProgramInfo kProgram = {
    "whgraph_from_data", "--data FILE --k K --whgraph OUT [--header] [--threads N]",
    HTREE_VERSION};

// More worker threads than this are refused: beyond the cores they only
// cost memory and time.
static const int kMaxThreads = 256;

// The checks on the number of variables, made as soon as the first line of
// the data is read.
static void check_width(int64_t nv) {
  static const char kSig[] = "void check_width(int64_t)";
  CHECK_WHY(kSig, k <= nv, "k = %d, but the data has %lld variables", k, (long long)nv);
  CHECK_WHY(kSig, subset_count((int)nv, k + 1) >= 0,
            "nv = %lld, k = %d: the whgraph file would hold more than %d records", (long long)nv,
            k, INT_MAX);
}

// The most variables whose file of width k has no more records than an int
// counts (k + 1 <= 2^30).
static int64_t max_variables() {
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

int main(int argc, char **argv) {
  static const char kSig[] = "int main(int, char **)";
  progress_begin();
  OptProcessStrict(argc, argv, kProgram);
  CHECK_WHY(kSig, k >= 1, "k = %d", k);
  // A width that no table can reach; below it k + 1 cannot overflow.
  CHECK_WHY(kSig, k < (1 << 30), "k = %d: more than any table has variables", k);
  CHECK_WHY(kSig, threads >= 0, "threads = %d", threads);
  CHECK_WHY(kSig, threads <= kMaxThreads, "threads = %d: at most %d worker threads", threads,
            kMaxThreads);
  int nthreads = threads > 0 ? threads : (int)std::thread::hardware_concurrency();
  nthreads = std::max(1, std::min(nthreads, kMaxThreads));
  if (!opt_given("comments")) write_comments = whgraph_file != "-";
  // The output is checked and opened before the samples are read, so that
  // a name that cannot be written fails at once.
  check_not_an_input("whgraph", whgraph_file, "data", data_file);
  OutputFile out;
  out.open(whgraph_file);

  SampleTable table;
  read_samples(data_file, has_header, table, check_width, max_variables());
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
