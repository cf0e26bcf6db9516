// htree_model predict: the targets' most probable categories (and with
// --proba their distributions) for every row of a table, given the row's
// other columns, as CSV; and where the data holds a target's column, the
// accuracy and the mean log-loss of the predictions.
//
// The report goes where the CSV does not: to standard error when the CSV
// goes to standard output, else to standard output.
//
//   rows = N
//   skipped rows = S (a category the model has not seen)        (--unseen skip)
//   rows of probability 0 = Z (no prediction: the evidence is impossible)   (if any)
//   NAME: accuracy = A (C of R), mean log-loss = L nats[; U rows of a category
//         the model has not seen, not scored][; Y rows give the true category
//         probability 0]                                       (for each target in the data)
#include <math.h>
#include <stdio.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apps/common/program.h"
#include "apps/htree_model/lists.h"
#include "apps/htree_model/verbs.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/output_file.h"
#include "base/text.h"
#include "model/model_file.h"
#include "model/predict.h"

namespace {

std::string report_text(const Model &m, const PredictOptions &o, const PredictResult &r) {
  std::string s = strf("rows = %lld\n", (long long)r.rows);
  if (o.skip_unseen)
    s += strf("skipped rows = %lld (a category the model has not seen)\n", (long long)r.skipped);
  if (r.impossible)
    s += strf("rows of probability 0 = %lld (no prediction: the evidence is impossible)\n",
              (long long)r.impossible);
  for (size_t i = 0; i < o.targets.size(); i++) {
    const TargetScore &t = r.targets[i];
    if (!t.present) continue;
    s += list_text(m.names[o.targets[i]]) + ": ";
    if (t.scored == 0) {
      s += "no row scored";
    } else {
      s += strf("accuracy = %s (%lld of %lld), mean log-loss = %s nats",
                num((double)t.correct / (double)t.scored).c_str(), (long long)t.correct,
                (long long)t.scored, num(t.log_loss / (double)t.scored).c_str());
    }
    if (t.unseen)
      s += strf("; %lld %s of a category the model has not seen, not scored", (long long)t.unseen,
                t.unseen == 1 ? "row" : "rows");
    if (t.zero)
      s += strf("; %lld %s the true category probability 0", (long long)t.zero,
                t.zero == 1 ? "row gives" : "rows give");
    s += '\n';
  }
  return s;
}

}  // namespace

int verb_predict(int argc, char **argv) {
  bool header = false, proba = false;
  std::string model_name, data, target_text, out_name = "-", unseen = "error";
  Options opts({"htree_model predict",
                "--model M --data TEST [--header] --target v[,w] [--proba] [--out F] "
                "[--unseen error|skip]",
                HTREE_VERSION});
  opts.text("model", &model_name, "model file (input)").required().value("M");
  opts.text("data", &data, "the rows to predict (input)").required().value("TEST");
  opts.flag("header", &header, "the first line of the data names the variables");
  opts.text("target", &target_text, "the variables to predict").required().value("v[,w]");
  opts.flag("proba", &proba, "also print every category's probability");
  opts.text("out", &out_name, "the predictions as CSV (output; - for standard output)").value("F");
  opts.choice("unseen", &unseen, {"error", "skip"},
              "a row with a category the model has not seen: an error, or skipped");
  return run_program(opts, argc, argv, [&]() -> Status {
    std::vector<std::pair<std::string, std::string>> items;
    std::string why;
    if (!parse_list(target_text, false, items, why)) return usage_error("--target: " + why);
    TRY(one_standard_input({{"model", model_name}, {"data", data}}));
    TRY(check_not_an_input("out", out_name, "model", model_name));
    TRY(check_not_an_input("out", out_name, "data", data));
    Mixture mix;
    TRY(read_mixture(model_name, mix));
    const Model &m = mix.first();
    std::unordered_map<std::string, int> var_of;
    for (int v = 0; v < m.nv(); v++) var_of[m.names[v]] = v;
    PredictOptions o;
    o.proba = proba;
    o.skip_unseen = unseen == "skip";
    for (const auto &item : items) {
      auto it = var_of.find(item.first);
      if (it == var_of.end())
        return input_error(CheckSite::none, "", 0, "--target: no variable %s",
                           quote_name(item.first).c_str());
      for (int t : o.targets)
        if (t == it->second)
          return input_error(CheckSite::none, "", 0, "--target: %s is given twice",
                             quote_name(item.first).c_str());
      o.targets.push_back(it->second);
    }
    OutputFile out;
    TRY(out.open(out_name));
    PredictResult r;
    Status st = predict_data(mix, data, header, o, out, r);
    if (!st) {
      if (st.error().source.empty()) st.error().source = source_name(model_name);
      return st;
    }
    TRY(out.commit());
    const bool to_stdout = out_name == "-";
    const std::string report = report_text(m, o, r);
    fputs(report.c_str(), to_stdout ? stderr : stdout);
    if (r.impossible && m.estimator.kind == Estimator::ml)
      fprintf(stderr,
              "htree_model predict: note: %lld %s probability 0 under this maximum-likelihood "
              "model, which gives 0 to every combination missing from its training rows; fit "
              "with --alpha or --bdeu to smooth the tables\n",
              (long long)r.impossible,
              r.impossible == 1 ? "row's evidence has" : "rows' evidence has");
    return to_stdout ? Status() : finish_stdout();
  });
}
