// whgraph_from_data: the complete whgraph file of a table of discrete
// samples, weighted so that the true weight of a hypertree of width k is the
// score of the decomposable model on it: by default its mean log-likelihood
// (greedy_htree's hypertree is then a maximum-likelihood model), or its BIC
// or BDeu score.
#include <limits.h>
#include <stdio.h>

#include "apps/common/program.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/output_file.h"
#include "base/progress.h"
#include "base/threads.h"
#include "entropy/entropy.h"
#include "entropy/scores.h"
#include "formats/columns.h"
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
  std::string score = "ll";
  TableSetup setup;
  double ess = 1, alpha = 0, bdeu = 0;
  Options opts({"whgraph_from_data",
                "--data FILE --k K --out OUT [--header] [--score ll|bic|bdeu] [--ess E] "
                "[--alpha A | --bdeu E] [--bins N] [--states FILE] [--threads N] [--nocomments]",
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
  opts.choice("score", &score, {"ll", "bic", "bdeu"},
              "what the weights score: ll the mean log-likelihood of a row, bic the BIC, bdeu "
              "the BDeu marginal likelihood (both of all rows)");
  opts.real("ess", &ess, 0, 1e300, "equivalent sample size of --score bdeu").above().value("E");
  // Above 1e300, a pseudo-count times a subset's cells could overflow.
  opts.real("alpha", &alpha, 0, 1e300,
            "entropies of counts with A added to every cell (ll, bic), as htree_model fit "
            "--alpha smooths")
      .above()
      .value("A")
      .shown_default("");
  opts.real("bdeu", &bdeu, 0, 1e300,
            "entropies of counts with E spread over each subset's cells (ll, bic), as "
            "htree_model fit --bdeu smooths")
      .above()
      .value("E")
      .shown_default("");
  add_table_options(opts, setup, false);
  opts.integer("threads", &threads, 0, kMaxThreads, "worker threads, 0 for one a core");
  opts.flag("comments", &comments,
            "'#' lines naming the source and the variables; unless given: on for a named "
            "file, off for - (greedy_htree --whgraph - does not skip them)")
      .shown_default("");
  return run_program(opts, argc, argv, [&]() -> Status {
    const int nthreads = worker_threads(threads);
    if (!opts.given("comments")) comments = out_name != "-";
    ScoreForm form;
    form.kind = score == "bic" ? ScoreForm::bic : score == "bdeu" ? ScoreForm::bdeu : ScoreForm::ll;
    if (opts.given("alpha") && opts.given("bdeu"))
      return usage_error("give --alpha or --bdeu, not both");
    if (form.kind == ScoreForm::bdeu && (opts.given("alpha") || opts.given("bdeu")))
      return usage_error(strf("--score bdeu has its own prior: give its size with --ess, not --%s",
                              opts.given("alpha") ? "alpha" : "bdeu"));
    if (opts.given("ess") && form.kind != ScoreForm::bdeu)
      return usage_error(
          strf("--ess is the prior of --score bdeu; smooth --score %s with --alpha "
               "or --bdeu",
               score.c_str()));
    form.ess = ess;
    if (opts.given("alpha")) {
      form.smoothing = ScoreForm::lidstone;
      form.alpha = alpha;
    }
    if (opts.given("bdeu")) {
      form.smoothing = ScoreForm::bdeu_smoothing;
      form.ess = bdeu;
    }
    // The output is checked and opened before the samples are read, so that
    // a name that cannot be written fails at once.
    TRY(check_not_an_input("out", out_name, "data", data));
    setup.header = header;
    if (!setup.states.empty()) {
      TRY(one_standard_input({{"data", data}, {"states", setup.states}}));
      TRY(check_not_an_input("out", out_name, "states", setup.states));
    }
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
    TRY(read_samples(data, header, table, check_width, max_variables(k), nthreads));
    TRY(prepare_table(table, setup));
    SubsetRanks idx;
    idx.init(table.nv, k + 1);

    CountConfig cfg;
    cfg.threads = nthreads;
    const int stat = request_statistic(form, cfg);
    SubsetStatistics stats = subset_statistics(table, idx, cfg, [](int64_t done, int64_t total) {
      progress("counting joint values", "subsets", done, total);
    });
    progress_clear();
    const std::vector<double> f = clique_scores(form, table, idx, stats, stat);
    stats = SubsetStatistics();

    std::vector<std::string> lines;
    if (comments) {
      // What f is, when it is not the empirical entropies' -H.
      std::string wl;
      const std::string head =
          "# weight of h = sum over the subsets g of h of (-1)^(|h|-|g|) f(g), ";
      const std::string h = form.smoothing == ScoreForm::lidstone
                                ? strf(
                                      "H the entropy in nats of the counts with %s added to every "
                                      "cell",
                                      num(form.alpha).c_str())
                            : form.smoothing == ScoreForm::bdeu_smoothing
                                ? strf(
                                      "H the entropy in nats of the counts with %s spread over "
                                      "the cells of g",
                                      num(form.ess).c_str())
                                : std::string("H the empirical entropy in nats");
      if (form.kind == ScoreForm::bdeu)
        wl = head + strf(
                        "f(g) the log marginal likelihood of the counts of g under a Dirichlet "
                        "prior of total %s (BDeu)\n",
                        num(form.ess).c_str());
      else if (form.kind == ScoreForm::bic)
        wl = head + "f(g) = -n H(g) - (cells(g) - 1) log(n) / 2 (BIC), " + h + "\n";
      else if (form.smoothing != ScoreForm::none)
        wl = head + "f(g) = -H(g), " + h + "\n";
      lines = names_header_lines(table.names, table.nv, table.n, table.comma, data, k, wl);
    }
    write_whgraph(
        out, table.nv, k, [&](const int *v, int s) { return moebius_of(idx, f, v, s); }, lines,
        nthreads);
    TRY(out.commit());
    if (setup.bins == 0) {
      const std::string note =
          number_columns_note(table.names, number_columns(table.categories, kManyNumbers));
      if (!note.empty()) fprintf(stderr, "whgraph_from_data: %s\n", note.c_str());
    }
    if (!header && first_row_looks_like_names(table))
      fprintf(stderr,
              "whgraph_from_data: note: each column's first value occurs on the first line only, "
              "as column names would; did you forget --header?\n");
    return Status();
  });
}
