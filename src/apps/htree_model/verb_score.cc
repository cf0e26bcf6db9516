// htree_model score: the log-likelihood of samples under a model.
#include <math.h>
#include <stdio.h>

#include "htree_model/data_stream.h"
#include "htree_model/model_file.h"
#include "htree_model/numbers.h"
#include "htree_model/score.h"
#include "htree_model/verbs.h"
#include "std/check.h"
#include "std/output_file.h"
#include "std/progress.h"
#include "std/strict_options.h"

int verb_score(int argc, char **argv) {
  static const char kSig[] = "int verb_score(int, char **)";
  static const ProgramInfo kInfo = {
      "htree_model score", "--model M --data TEST [--header] [--per-row] [--unseen error|skip]",
      HTREE_VERSION};
  bool header = false, per_row = false;
  string model, data, unseen = "error";
  std::vector<OptInfo<bool>> bools = {
      {"header", &header, "the first line of the data names the variables", false},
      {"per-row", &per_row, "print the log-likelihood of every row", false}};
  std::vector<OptInfo<int>> ints;
  std::vector<OptInfo<string>> strings = {
      {"model", &model, "model file (input)", true},
      {"data", &data, "samples to score (input)", true},
      {"unseen", &unseen,
       "a row with a category the model has not seen: error (the default) or skip", false},
  };
  OptProcessStrict(argc, argv, kInfo, OptTables{&bools, &ints, &strings});
  progress_begin();
  if (unseen.empty()) unseen = "error";
  if (unseen != "error" && unseen != "skip")
    strict_usage_error(kInfo, "--unseen " + unseen + ": give error or skip");
  CHECK_WHY(kSig, !(data == "-" && model == "-"),
            "the model and the data cannot both be standard input");

  Model m;
  read_model(model, m);
  ScoreResult r;
  score_data(m, data, header, unseen == "skip", per_row ? stdout : nullptr, r);
  CHECK_WHY(kSig, r.rows > 0, "%s: every row has a category the model has not seen",
            source_name(data).c_str());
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
  finish_stdout();
  return 0;
}
