// htree_model fit: the tables of a hypertree's model, fitted to samples.
#include <math.h>
#include <stdio.h>

#include "htree_model/fit.h"
#include "htree_model/model_file.h"
#include "htree_model/verbs.h"
#include "htree_tools/htree_file.h"
#include "htree_tools/junction_tree.h"
#include "std/check.h"
#include "std/input.h"
#include "std/output_file.h"
#include "std/progress.h"
#include "std/strict_options.h"

int verb_fit(int argc, char **argv) {
  static const char kSig[] = "int verb_fit(int, char **)";
  static const ProgramInfo kInfo = {
      "htree_model fit", "--data TRAIN --htree T --model OUT [--header] [--alpha A | --bdeu ESS]",
      HTREE_VERSION};
  bool header = false;
  string data, htree, model, alpha, bdeu;
  std::vector<OptInfo<bool>> bools = {
      {"header", &header, "the first line of the data names the variables", false}};
  std::vector<OptInfo<int>> ints;
  std::vector<OptInfo<string>> strings = {
      {"data", &data, "samples (input), as whgraph_from_data reads them", true},
      {"htree", &htree, "hypertree of the data's columns (input)", true},
      {"model", &model, "model file (output)", true},
      {"alpha", &alpha, "Lidstone smoothing: A > 0 added to every count", false},
      {"bdeu", &bdeu, "BDeu smoothing with equivalent sample size ESS > 0", false},
  };
  OptProcessStrict(argc, argv, kInfo, OptTables{&bools, &ints, &strings});
  progress_begin();

  Estimator est;
  if (!alpha.empty() && !bdeu.empty()) strict_usage_error(kInfo, "give --alpha or --bdeu, not both");
  if (!alpha.empty()) {
    est.kind = Estimator::lidstone;
    // Above 1e300, alpha times a table's categories could overflow a double.
    if (!parse_double(alpha, est.alpha) || !(est.alpha > 0) || !(est.alpha <= 1e300))
      strict_usage_error(kInfo, "--alpha " + alpha + ": not a number above 0 and at most 1e300");
  }
  if (!bdeu.empty()) {
    est.kind = Estimator::bdeu;
    if (!parse_double(bdeu, est.ess) || !(est.ess > 0) || !isfinite(est.ess))
      strict_usage_error(kInfo, "--bdeu " + bdeu + ": not a number above 0");
  }
  CHECK_WHY(kSig, !(data == "-" && htree == "-"),
            "the data and the htree cannot both be standard input");
  check_not_an_input("model", model, "data", data);
  check_not_an_input("model", model, "htree", htree);
  OutputFile out;
  out.open(model);

  // The htree is an input to work on: a file that is no hypertree is a
  // failed check like any other bad input.
  set_htree_invalid_status(2);
  HtreeFile t;
  read_htree_file(htree, HtreeRules{}, t);
  JunctionTree jt;
  checked_junction_tree(t.nv, t, kSig, jt);

  Model m;
  m.estimator = est;
  model_structure(t.nv, t.k, t.edges, jt.order, jt.parent, m);
  fit_tables(data, header, m);
  string why;
  CHECK_WHY(kSig, check_model(m, why), "the fitted model: %s", why.c_str());

  string text = model_text(m);
  fwrite(text.data(), 1, text.size(), out.stream());
  const int64_t params = free_parameters(m);
  // With the model on standard output, the summary would spoil it.
  if (model != "-")
    printf("model: %d variables, %d hyperedges, k = %d, %lld rows, %lld free parameters\n", m.nv(),
         (int)m.hyperedges.size(), m.k, (long long)m.rows, (long long)params);
  out.commit();
  return 0;
}
