// htree_learn: the best decomposable model of a table in one command. It
// reads the samples once, weighs every set of at most k+1 columns by a
// score of their counts, builds the greedy hypertree of those weights,
// improves it by the local search and thins it, and fits the tables; the
// width, the score and the smoothing are chosen by held-out log-likelihood
// on folds of the rows unless given.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "apps/common/program.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/output_file.h"
#include "base/progress.h"
#include "base/text.h"
#include "base/threads.h"
#include "entropy/entropy.h"
#include "formats/columns.h"
#include "formats/htree_file.h"
#include "formats/samples.h"
#include "formats/whgraph_file.h"
#include "formats/whgraph_names.h"
#include "learn/em.h"
#include "learn/learner.h"
#include "learn/wide.h"
#include "model/model_file.h"
#include "model/table_fit.h"

namespace {

// The report of the choice: a line per width and way, a column per
// smoothing of the tables.
void print_candidates(FILE *f, const LearnResult &all, int folds, int repeats) {
  // The one started from the greedy hypertree has a line of its own.
  LearnResult r;
  for (size_t c = 0; c < all.candidates.size(); c++)
    if ((int)c != all.twin) r.candidates.push_back(all.candidates[c]);
  r.chosen = all.chosen == all.twin ? -1 : all.chosen;
  if (r.candidates.empty()) return;
  std::vector<std::string> cols;
  for (const Candidate &c : r.candidates) {
    std::string e = estimator_name(c.estimator);
    if (std::find(cols.begin(), cols.end(), e) == cols.end()) cols.push_back(e);
  }
  if (all.wide)
    fprintf(f,
            "held-out log-likelihood per row, one fifth of the rows held out (by the smoothing of "
            "the tables):\n");
  else
    fprintf(f, "held-out log-likelihood per row, %d folds%s (by the smoothing of the tables):\n",
            folds, repeats > 1 ? strf(" x %d repeats", repeats).c_str() : "");
  fprintf(f, "%3s  %-30s", "k", "structure");
  for (const std::string &c : cols) fprintf(f, " %14s", c.c_str());
  fprintf(f, "\n");
  for (size_t i = 0; i < r.candidates.size();) {
    const Candidate &c = r.candidates[i];
    const std::string way = way_name(c.way);
    std::vector<std::string> cell(cols.size(), "-");
    size_t j = i;
    for (; j < r.candidates.size() && r.candidates[j].k == c.k &&
           way_name(r.candidates[j].way) == way;
         j++) {
      size_t col = std::find(cols.begin(), cols.end(), estimator_name(r.candidates[j].estimator)) -
                   cols.begin();
      cell[col] = strf("%.6f", r.candidates[j].heldout) + ((int)j == r.chosen ? "*" : " ");
    }
    fprintf(f, "%3d  %-30s", c.k, way.c_str());
    for (const std::string &x : cell) fprintf(f, " %14s", x.c_str());
    fprintf(f, "\n");
    i = j;
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string data, model_name, htree_out, whgraph_out, k_text = "auto", score = "auto",
                                                        wide = "auto";
  bool header = false, improve = true;
  int k_max = 0, threads = 0, folds = 0;
  double alpha = 0, bdeu = 0, ess = 1, time_limit = 0;
  std::string components_text = "1";
  int restarts = 3, max_iterations = 100;
  uint64_t seed = 1;
  double tolerance = 1e-6;
  Options opts({"htree_learn",
                "--data TRAIN --model OUT [--header] [--k K|auto] [--k-max K] "
                "[--score auto|ll|bic|bdeu] [--alpha A | --bdeu E] [--threads N] "
                "[--time-limit S] [--wide auto|on|off] [--bins N] [--states FILE] [--htree-out T] "
                "[--whgraph-out G] "
                "[--components K|auto [--seed S] [--restarts R] [--max-iterations N] "
                "[--tolerance T]]",
                HTREE_VERSION});
  opts.text("data", &data,
            "samples (input), one per line; commas separate values if the first line that is "
            "not blank has one, else white space")
      .required()
      .value("TRAIN");
  opts.text("model", &model_name, "model file (output), as htree_model reads it")
      .required()
      .alias("out")
      .value("OUT");
  opts.flag("header", &header, "the first line names the variables");
  opts.text("k", &k_text, "width of the hypertree, or auto: chosen by held-out rows")
      .value("K|auto");
  opts.integer("k-max", &k_max, 1, 64,
               "the widest k that auto tries (default: from the table's size)")
      .value("K")
      .shown_default("");
  opts.choice("score", &score, {"auto", "ll", "bic", "bdeu"},
              "the score the structure is chosen by (auto: chosen by held-out rows)");
  opts.real("alpha", &alpha, 0, 1e300,
            "Lidstone smoothing of the tables: A added to every count (default: chosen)")
      .above()
      .value("A")
      .shown_default("");
  opts.real("bdeu", &bdeu, 0, 1e300,
            "BDeu smoothing of the tables with equivalent sample size E (default: chosen)")
      .above()
      .value("E")
      .shown_default("");
  opts.real("ess", &ess, 0, 1e300, "equivalent sample size of --score bdeu").above().value("E");
  opts.flag("improve", &improve,
            "search the structure stepwise and improve the greedy hypertree by local search "
            "(--noimprove: the greedy hypertree as it is)");
  opts.integer("folds", &folds, 2, 100,
               "folds of the rows that the choice is scored on (default: 10 up to 2,000 rows, "
               "else 5)")
      .shown_default("");
  opts.integer("threads", &threads, 0, kMaxThreads, "worker threads, 0 for one a core");
  opts.real("time-limit", &time_limit, 0, 1e12,
            "seconds after which the choice stops widening k and the search stops")
      .above()
      .value("S")
      .shown_default("none");
  opts.choice("wide", &wide, {"auto", "on", "off"},
              "search without scoring every set of k+1 columns: pairs scored once, larger sets "
              "only as the stepwise search asks (auto: when the table is too wide for all)");
  opts.text("components", &components_text,
            "components of a mixture of models learned by EM (1: one model), or auto: chosen "
            "by held-out rows, latent classes of independent columns too")
      .value("K|auto");
  opts.uint64("seed", &seed, UINT64_MAX, "seed of the EM's random start").value("S");
  opts.integer("restarts", &restarts, 1, 1000,
               "EM runs from different random starts; the best training log-likelihood is kept")
      .value("R");
  opts.integer("max-iterations", &max_iterations, 1, 1000000, "most iterations of an EM run")
      .value("N");
  opts.real("tolerance", &tolerance, 0, 1,
            "an EM run stops when an iteration raises the training log-likelihood by less than "
            "this share")
      .value("T");
  TableSetup setup;
  add_table_options(opts, setup, true);
  opts.text("htree-out", &htree_out, "the model's hypertree (output), as an htree file")
      .value("T")
      .shown_default("");
  opts.text("whgraph-out", &whgraph_out,
            "the weights of the chosen score on all rows (output), as a whgraph file")
      .value("G")
      .shown_default("");
  return run_program(opts, argc, argv, [&]() -> Status {
    const auto t0 = std::chrono::steady_clock::now();
    LearnOptions o;
    o.threads = worker_threads(threads);
    o.folds = folds;
    o.time_limit = time_limit;
    o.improve = improve;
    o.k_max = k_max;
    o.ess = ess;
    o.wide = wide == "on" ? 1 : wide == "off" ? -1 : 0;
    if (k_text != "auto") {
      if (!parse_int(k_text, o.k) || o.k < 1)
        return usage_error(
            strf("--k: %s is neither a width of 1 or more nor auto", quote_token(k_text).c_str()));
    }
    if (opts.given("alpha") && opts.given("bdeu"))
      return usage_error("give --alpha or --bdeu, not both");
    if (opts.given("alpha")) {
      o.estimator_given = true;
      o.estimator.kind = Estimator::lidstone;
      o.estimator.alpha = alpha;
    }
    if (opts.given("bdeu")) {
      o.estimator_given = true;
      o.estimator.kind = Estimator::bdeu;
      o.estimator.ess = bdeu;
    }
    if (score != "auto") {
      o.score_given = true;
      o.score = score == "ll" ? ScoreForm::ll : score == "bic" ? ScoreForm::bic : ScoreForm::bdeu;
    }
    if (opts.given("ess") && o.score_given && o.score != ScoreForm::bdeu)
      return usage_error("--ess is the prior of --score bdeu");
    int components = 1;
    const bool auto_components = components_text == "auto";
    if (!auto_components &&
        (!parse_int(components_text, components) || components < 1 || components > 1000))
      return usage_error(
          strf("--components: %s is neither a number of components from 1 to "
               "1000 nor auto",
               quote_token(components_text).c_str()));
    if (components == 1 && !auto_components) {
      for (const char *x : {"seed", "restarts", "max-iterations", "tolerance"})
        if (opts.given(x))
          return usage_error(strf("--%s is an option of the EM of --components 2 or more", x));
    } else {
      if (!htree_out.empty())
        return usage_error("--htree-out writes the hypertree of one model, not of a mixture");
      if (!whgraph_out.empty())
        return usage_error("--whgraph-out writes the weights of one model, not of a mixture");
    }

    setup.header = header;
    TRY(one_standard_input({{"data", data}, {"states", setup.states}}));
    // Every output is checked and opened before the samples are read.
    std::vector<std::pair<std::string, std::string>> outs = {{"model", model_name}};
    if (!htree_out.empty()) outs.push_back({"htree-out", htree_out});
    if (!whgraph_out.empty()) outs.push_back({"whgraph-out", whgraph_out});
    int to_stdout = 0;
    for (auto &x : outs) {
      TRY(check_not_an_input(x.first.c_str(), x.second, "data", data));
      if (!setup.states.empty())
        TRY(check_not_an_input(x.first.c_str(), x.second, "states", setup.states));
      to_stdout += x.second == "-";
    }
    if (to_stdout > 1) return usage_error("only one output can be standard output (-)");
    for (size_t i = 0; i < outs.size(); i++)
      for (size_t j = i + 1; j < outs.size(); j++)
        if (outs[i].second == outs[j].second)
          return usage_error(strf("--%s and --%s name the same file", outs[i].first.c_str(),
                                  outs[j].first.c_str()));
    OutputFile model_out, htree_file, whgraph_file;
    TRY(model_out.open(model_name));
    if (!htree_out.empty()) TRY(htree_file.open(htree_out));
    if (!whgraph_out.empty()) TRY(whgraph_file.open(whgraph_out));

    SampleTable t;
    TRY(read_samples(data, header, t, nullptr, (int64_t)1 << 30, o.threads));
    TRY(prepare_table(t, setup));
    TRY(distinct_names(t, source_name(data)));
    if (o.k > 0 && o.k >= t.nv && t.nv > 1)
      return input_error(CheckSite::none, source_name(data), 0,
                         "k = %d, but the data has %d columns: k can be at most %d", o.k, t.nv,
                         t.nv - 1);
    std::string way_line;
    if (!whgraph_out.empty() && t.nv >= 2 && wide_chosen(t, o, way_line))
      return usage_error(
          "--whgraph-out writes the weight of every set of k+1 columns, which the wide search "
          "never counts (" +
          way_line + "); give --wide off to have them");
    LearnResult r;
    const auto show = [&](const std::string &stage) {
      progress(
          stage.c_str(), "s",
          (int64_t)(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()),
          -1);
    };
    TRY(learn_model(t, o, r, show));
    EmResult em;
    ComponentsChoice choice;
    EmOptions eo;
    eo.seed = seed;
    eo.restarts = restarts;
    eo.max_iterations = max_iterations;
    eo.tolerance = tolerance;
    if (auto_components) components = 0;
    TRY(learn_components(t, o, r, eo, components, choice, em, show));
    progress_clear();

    model_out.write(components > 1 ? mixture_text(em.mixture) : model_text(r.model));
    if (!htree_out.empty()) TRY(write_htree(htree_file.stream(), htree_out, t.nv, r.k, r.edges));
    if (!whgraph_out.empty() && t.nv >= 2) {
      SubsetRanks idx;
      idx.init(t.nv, r.k + 1);
      std::vector<double> f = structure_scores(t, idx, {r.way}, o.threads)[0];
      std::vector<std::string> lines =
          names_header_lines(t.names, t.nv, t.n, t.comma, data, r.k,
                             "# weight of h = sum over the subsets g of h of (-1)^(|h|-|g|) "
                             "f(g), f the " +
                                 way_name(r.way) + " score of g (htree_learn)\n");
      write_whgraph(
          whgraph_file, t.nv, r.k, [&](const int *v, int s) { return moebius_of(idx, f, v, s); },
          lines, o.threads);
    }

    FILE *rep = model_name == "-" || htree_out == "-" || whgraph_out == "-" ? stderr : stdout;
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fprintf(rep, "rows = %lld, columns = %d\n", (long long)t.n, t.nv);
    if (!r.why.empty()) fprintf(rep, "structure: %s\n", r.why.c_str());
    int folds_used = o.folds, repeats = o.repeats;
    default_folds(t.n, folds_used, repeats);
    print_candidates(rep, r, (int)std::min<int64_t>(folds_used, t.n), repeats);
    if (r.twin >= 0) {
      const Candidate &c = r.candidates[r.twin];
      fprintf(rep,
              "greedy start: k = %d, %s, tables %s: %.6f on %d folds (stepwise from k-1: %.6f)\n",
              c.k, way_name(c.way).c_str(), estimator_name(c.estimator).c_str(), c.heldout,
              (int)c.folds.size(), r.twin_base);
    }
    if (r.chosen >= 0)
      fprintf(rep, "chosen: k = %d, structure %s, tables %s%s%s\n", r.k, way_name(r.way).c_str(),
              estimator_name(r.model.estimator).c_str(),
              r.baseline_kept ? " (the best beat it by less than its standard error)" : "",
              r.timed_out ? " (the time limit stopped the choice)" : "");
    if (auto_components) {
      if (choice.heldout_rows == 0) {
        fprintf(rep, "components: 1 (too few rows to hold any out)\n");
      } else {
        std::string tried;
        for (size_t i = 0; i < choice.tried.size(); i++)
          tried +=
              strf("%sK = %d%s: %.6f", i ? ", " : "", choice.tried[i],
                   choice.independent[i]
                       ? (" independent, tables " + estimator_name(choice.estimators[i])).c_str()
                       : "",
                   choice.heldout[i]);
        fprintf(
            rep,
            "components: held-out log-likelihood per row on %lld rows (%s), chosen K = "
            "%d%s\n",
            (long long)choice.heldout_rows, tried.c_str(), components,
            choice.chosen_independent
                ? (" of independent columns, tables " + estimator_name(choice.estimator)).c_str()
            : choice.single_kept ? " (the best beat it by less than its standard error)"
                                 : "");
      }
    }
    if (components > 1) {
      // The single model's choice set k, the score and the smoothing; then
      // the EM's runs.
      std::string finals;
      for (double f : em.finals) finals += (finals.empty() ? "" : ", ") + strf("%.6f", f / t.n);
      fprintf(rep, "EM: %d components, %d restart%s (final log-likelihood per row: %s), kept %d\n",
              components, (int)em.finals.size(), em.finals.size() == 1 ? "" : "s", finals.c_str(),
              em.kept + 1);
      for (size_t i = 0; i < em.log_likelihoods.size(); i++)
        fprintf(rep, "iteration %d: log-likelihood = %s (%.6f per row)\n", (int)i + 1,
                num(em.log_likelihoods[i]).c_str(), em.log_likelihoods[i] / t.n);
      if (em.lowered)
        fprintf(rep, "iteration %d lowered the log-likelihood: the mixture before it is kept\n",
                (int)em.log_likelihoods.size() + 1);
      int ne = 0;
      for (const Model &m : em.mixture.components) ne += (int)m.hyperedges.size();
      std::string weights;
      for (double w : em.mixture.weights) weights += (weights.empty() ? "" : " ") + strf("%.4f", w);
      fprintf(rep,
              "mixture: %d components (weights %s), %d variable%s, %d hyperedge%s, k = %d, %lld "
              "rows, %lld free parameters\n",
              components, weights.c_str(), t.nv, t.nv == 1 ? "" : "s", ne, ne == 1 ? "" : "s",
              r.model.k, (long long)t.n, (long long)free_parameters(em.mixture));
      fprintf(rep, "log-likelihood = %s (%s per row)\n", num(em.log_likelihoods.back()).c_str(),
              num(em.log_likelihoods.back() / t.n).c_str());
    } else {
      const int ne = (int)r.model.hyperedges.size();
      fprintf(rep,
              "model: %d variable%s, %d hyperedge%s, k = %d, %lld rows, %lld free parameters\n",
              r.model.nv(), r.model.nv() == 1 ? "" : "s", ne, ne == 1 ? "" : "s", r.model.k,
              (long long)r.model.rows, (long long)free_parameters(r.model));
      if (t.nv >= 2)
        fprintf(rep, "true weight = %s (%s of all rows)\n", weight_text(r.true_weight).c_str(),
                way_name(r.way).c_str());
    }
    fprintf(rep, "time = %.3f s\n", secs);
    TRY(model_out.commit());
    if (!htree_out.empty()) TRY(htree_file.commit());
    if (!whgraph_out.empty()) TRY(whgraph_file.commit());
    Status printed = finish_stdout();
    if (setup.bins == 0) {
      const std::string note =
          number_columns_note(t.names, number_columns(t.categories, kManyNumbers));
      if (!note.empty()) fprintf(stderr, "htree_learn: %s\n", note.c_str());
    }
    return printed;
  });
}
