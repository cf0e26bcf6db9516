// htree_model fit: the tables of a hypertree's model, fitted to samples.
#include <math.h>
#include <stdio.h>

#include "apps/common/program.h"
#include "apps/htree_model/verbs.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/output_file.h"
#include "formats/columns.h"
#include "formats/htree_file.h"
#include "formats/samples.h"
#include "model/fit.h"
#include "model/model_file.h"
#include "model/table_fit.h"

int verb_fit(int argc, char **argv) {
  bool header = false;
  std::string data, htree, model;
  double alpha = 0, bdeu = 0;
  FitLimits limits;
  Options opts({"htree_model fit",
                "--data TRAIN --htree T --out MODEL [--header] [--alpha A | --bdeu ESS] "
                "[--max-cells N]",
                HTREE_VERSION});
  opts.text("data", &data, "samples (input), as whgraph_from_data reads them")
      .required()
      .value("TRAIN");
  opts.text("htree", &htree, "hypertree or hyperforest of the data's columns (input)")
      .required()
      .value("T");
  opts.text("out", &model, "model file (output)").required().alias("model").value("MODEL");
  opts.flag("header", &header, "the first line of the data names the variables");
  // Above 1e300, alpha times a table's categories could overflow a double.
  opts.real("alpha", &alpha, 0, 1e300, "Lidstone smoothing: A added to every count")
      .above()
      .value("A")
      .shown_default("");
  opts.real("bdeu", &bdeu, 0, 1e300, "BDeu smoothing with equivalent sample size ESS")
      .above()
      .value("ESS")
      .shown_default("");
  TableSetup setup;
  add_table_options(opts, setup, true);
  opts.int64("max-cells", &limits.max_cells, 1, kMaxMaxCells,
             "the most counts and probabilities the model may hold, together")
      .value("N");
  return run_program(opts, argc, argv, [&]() -> Status {
    Estimator est;
    if (opts.given("alpha") && opts.given("bdeu"))
      return usage_error("give --alpha or --bdeu, not both");
    if (opts.given("alpha")) {
      est.kind = Estimator::lidstone;
      est.alpha = alpha;
    }
    if (opts.given("bdeu")) {
      est.kind = Estimator::bdeu;
      est.ess = bdeu;
    }
    TRY(one_standard_input({{"data", data}, {"htree", htree}, {"states", setup.states}}));
    if (!setup.states.empty()) TRY(check_not_an_input("out", model, "states", setup.states));
    setup.header = header;
    TRY(check_not_an_input("out", model, "data", data));
    TRY(check_not_an_input("out", model, "htree", htree));
    OutputFile out;
    TRY(out.open(model));

    // The htree is an input to work on: a file that is no hypertree is bad
    // input like any other. A hyperforest is a model too: its vertices in
    // no hyperedge are independent variables.
    HtreeRules rules;
    rules.forest = true;
    rules.invalid = Error::input;
    HtreeFile t;
    TRY(read_htree_file(htree, rules, t));
    JunctionTree jt;
    TRY(checked_junction_tree(t, rules, jt));

    Model m;
    m.estimator = est;
    FitReport report;
    if (setup.bins > 0 || !setup.states.empty()) {
      // Bins and declared categories need the whole table first.
      SampleTable tab;
      TRY(read_samples(data, header, tab, [&](int64_t n) -> Status {
        if (n == t.nv) return Status();
        return input_error(CheckSite::none, source_name(data), 0,
                           "%lld columns, but the htree has %d vertices", (long long)n, t.nv);
      }));
      TRY(prepare_table(tab, setup));
      TRY(distinct_names(tab, source_name(data)));
      TRY(fit_table(tab, t.k, t.edges, est, limits, m, &report.bdeu_score));
      if (!header) report.first_row_looks_like_names = first_row_looks_like_names(tab);
    } else {
      TRY(fit_model(data, header, t.nv, t.k, t.edges, jt.order, jt.parent, m, limits, &report));
    }
    std::string why;
    ENSURE_WHY(CheckSite::none, check_model(m, why), "the fitted model: %s", why.c_str());

    out.write(model_text(m));
    const int64_t params = free_parameters(m);
    // With the model on standard output, the summary would spoil it.
    const int ne = (int)m.hyperedges.size();
    if (model != "-")
      printf("model: %d variable%s, %d hyperedge%s, k = %d, %lld rows, %lld free parameters\n",
             m.nv(), m.nv() == 1 ? "" : "s", ne, ne == 1 ? "" : "s", m.k, (long long)m.rows,
             (long long)params);
    // The score that whgraph_from_data --score bdeu weighs a hypertree by.
    if (model != "-" && est.kind == Estimator::bdeu)
      printf("BDeu score = %s\n", num(report.bdeu_score).c_str());
    TRY(out.commit());
    if (setup.bins == 0) {
      // The variables' names only when the data named them.
      const std::string note = number_columns_note(header ? m.names : std::vector<std::string>(),
                                                   number_columns(m.categories, kManyNumbers));
      if (!note.empty()) fprintf(stderr, "htree_model fit: %s\n", note.c_str());
    }
    if (report.first_row_looks_like_names)
      fprintf(stderr,
              "htree_model fit: note: each column's first value occurs on the first line only, "
              "as column names would; did you forget --header?\n");
    return Status();
  });
}
