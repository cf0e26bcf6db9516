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
    Model m;
    TRY(read_model(model, m));
    ScoreResult r;
    TRY(score_data(m, data, header, unseen == "skip", per_row ? stdout : nullptr, r));
    if (r.rows == 0)
      return input_error(CheckSite::none, source_name(data), 0,
                         "every row has a category the model has not seen");
    printf("rows = %lld\n", (long long)r.rows);
    if (unseen == "skip")
      printf("skipped rows = %lld (a category the model has not seen)\n", (long long)r.skipped);
    if (r.impossible) printf("rows of probability 0 = %lld\n", (long long)r.impossible);
    printf("total log-likelihood = %s nats\n", num(r.total).c_str());
    printf("mean log-likelihood = %s nats\n", num(r.total / (double)r.rows).c_str());
    // The Bayesian information criterion on the scale of the log-likelihood
    // (higher is better), as the usual packages give it.
    const int64_t params = free_parameters(m);
    printf("free parameters = %lld\n", (long long)params);
    printf("BIC = %s\n", num(r.total - 0.5 * (double)params * log((double)r.rows)).c_str());
    return finish_stdout();
  });
}
