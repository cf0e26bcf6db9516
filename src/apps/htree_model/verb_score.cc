// htree_model score: the log-likelihood of samples under a model.
#include <math.h>
#include <stdio.h>

#include "apps/common/program.h"
#include "apps/htree_model/verbs.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/output_file.h"
#include "model/model_file.h"
#include "model/score.h"

int verb_score(int argc, char **argv) {
  bool header = false, per_row = false;
  std::string model, data, unseen = "error";
  Options opts({"htree_model score",
                "--model M --data TEST [--header] [--per-row] [--unseen error|skip]",
                HTREE_VERSION});
  opts.text("model", &model, "model file (input)").required().value("M");
  opts.text("data", &data, "samples to score (input)").required().value("TEST");
  opts.flag("header", &header, "the first line of the data names the variables");
  opts.flag("per-row", &per_row, "print the log-likelihood of every row");
  opts.choice("unseen", &unseen, {"error", "skip"},
              "a row with a category the model has not seen: an error, or skipped");
  return run_program(opts, argc, argv, [&]() -> Status {
    TRY(one_standard_input({{"model", model}, {"data", data}}));
    Mixture mix;
    TRY(read_mixture(model, mix));
    const Model &m = mix.first();
    ScoreResult r;
    TRY(score_data(mix, data, header, unseen == "skip", per_row ? stdout : nullptr, r));
    if (r.rows == 0)
      return input_error(CheckSite::none, source_name(data), 0,
                         "every row has a category the model has not seen");
    printf("rows = %lld\n", (long long)r.rows);
    if (unseen == "skip")
      printf("skipped rows = %lld (a category the model has not seen)\n", (long long)r.skipped);
    if (r.impossible) printf("rows of probability 0 = %lld\n", (long long)r.impossible);
    printf("total log-likelihood = %s nats\n", num(r.total).c_str());
    // The true weight of a hypertree is this mean under its maximum-likelihood
    // model on the training rows; htree_check and htree_improve print that
    // weight in weight_text's form, so the two read alike.
    printf("mean log-likelihood = %s nats\n", weight_text(r.total / (double)r.rows).c_str());
    // The Bayesian information criterion on the scale of the log-likelihood
    // (higher is better), as the usual packages give it.
    // A mixture's: its components' and its weights but one.
    const int64_t params = free_parameters(mix);
    printf("free parameters = %lld\n", (long long)params);
    printf("BIC = %s\n", num(r.total - 0.5 * (double)params * log((double)r.rows)).c_str());
    Status printed = finish_stdout();
    // Held-out rows of probability 0 are what maximum likelihood gives every
    // combination its training rows lack; the report stands, and a note says
    // how to smooth.
    if (r.impossible && m.estimator.kind == Estimator::ml)
      fprintf(stderr,
              "htree_model score: note: %lld %s probability 0 under this maximum-likelihood "
              "model, which gives 0 to every combination missing from its training rows; fit "
              "with --alpha or --bdeu to smooth the tables\n",
              (long long)r.impossible, r.impossible == 1 ? "row has" : "rows have");
    return printed;
  });
}
