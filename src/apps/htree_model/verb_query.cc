// htree_model query: marginals of one or two variables, or the most probable
// assignment, given evidence, by exact inference on the model's junction tree
// (on a mixture, each component's).
//
//   --marginal v[,w]:            --mpe:
//     log P(evidence) = X          log P(evidence) = X
//     v=a<TAB>p                    log P(assignment) = Y
//     ...                          a=x   (every variable, in model order)
//
// On a mixture of models the marginals are the components' mixed by their
// posterior given the evidence, and --mpe is the most probable pair of a
// component and an assignment; after log P(evidence) it prints
// "component = C" (from 1), "log P(component, assignment) = Z" and then
// "log P(assignment) = Y", the assignment's probability under the mixture.
//
// The lists (--evidence x=a,y=b, --marginal v,w) are read as lists.h says.
// Evidence that names a category the model has not seen is an error, or with
// --unseen skip the query is skipped: it prints one line, "skipped: ...",
// and ends with status 0, as score and predict skip such a row.
#include <math.h>
#include <stdio.h>

#include <algorithm>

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
#include "model/inference.h"
#include "model/model_file.h"

namespace {

// Writes a name or category as the lists read it back.
void put(const std::string &s) {
  const std::string t = list_text(s);
  fwrite(t.data(), 1, t.size(), stdout);
}

void put_item(const Model &m, int v, int a) {
  put(m.names[v]);
  putchar('=');
  put(m.categories[v][a]);
}

}  // namespace

int verb_query(int argc, char **argv) {
  std::string model_name, evidence_text, marginal_text, unseen = "error";
  bool mpe = false;
  Options opts({"htree_model query",
                "--model M [--evidence x=a,y=b] (--marginal v[,w] | --mpe) [--unseen error|skip]",
                HTREE_VERSION});
  opts.text("model", &model_name, "model file (input)").required().value("M");
  opts.text("evidence", &evidence_text, "observed categories: x=a,y=b").value("LIST");
  opts.text("marginal", &marginal_text,
            "the variables, one or two, whose joint marginal is printed")
      .value("v[,w]");
  opts.flag("mpe", &mpe, "the most probable assignment given the evidence");
  opts.choice("unseen", &unseen, {"error", "skip"},
              "evidence of a category the model has not seen: an error, or the query skipped");
  return run_program(opts, argc, argv, [&]() -> Status {
    const bool want_marginal = !marginal_text.empty();
    if (want_marginal && mpe) return usage_error("give --marginal or --mpe, not both");
    if (!want_marginal && !mpe) return usage_error("missing option --marginal (or --mpe)");

    std::vector<std::pair<std::string, std::string>> ev_items, marg_items;
    std::string why;
    if (!evidence_text.empty() && !parse_list(evidence_text, true, ev_items, why))
      return usage_error("--evidence: " + why);
    if (want_marginal && !parse_list(marginal_text, false, marg_items, why))
      return usage_error("--marginal: " + why);
    if (marg_items.size() > 2)
      return usage_error(strf("--marginal: %d variables; give one or two", (int)marg_items.size()));

    Mixture mix;
    TRY(read_mixture(model_name, mix));
    const Model &m = mix.first();
    std::unordered_map<std::string, int> var_of;
    for (int v = 0; v < m.nv(); v++) var_of[m.names[v]] = v;
    std::vector<int> ev(m.nv(), kUnobserved);
    std::vector<char> given(m.nv(), 0);
    std::string skip_why;  // with --unseen skip, the first unseen category
    for (const auto &item : ev_items) {
      auto it = var_of.find(item.first);
      if (it == var_of.end())
        return input_error(CheckSite::none, "", 0, "--evidence: no variable %s",
                           quote_name(item.first).c_str());
      const int v = it->second;
      if (given[v])
        return input_error(CheckSite::none, "", 0, "--evidence: %s is given twice",
                           quote_name(item.first).c_str());
      given[v] = 1;
      const std::vector<std::string> &cats = m.categories[v];
      const std::string_view value = category_text(m, v, item.second);
      for (int a = 0; a < (int)cats.size() && ev[v] == kUnobserved; a++)
        if (cats[a] == value) ev[v] = a;
      if (ev[v] != kUnobserved) continue;
      if (unseen == "error")
        return input_error(CheckSite::none, "", 0,
                           "--evidence: %s has no category %s; see --unseen",
                           quote_name(item.first).c_str(), quote_name(item.second).c_str());
      if (skip_why.empty())
        skip_why = strf("skipped: %s has no category %s\n", quote_name(item.first).c_str(),
                        quote_name(item.second).c_str());
    }
    std::vector<int> vars;
    for (const auto &item : marg_items) {
      auto it = var_of.find(item.first);
      if (it == var_of.end())
        return input_error(CheckSite::none, "", 0, "--marginal: no variable %s",
                           quote_name(item.first).c_str());
      const int v = it->second;
      if (!vars.empty() && vars[0] == v)
        return input_error(CheckSite::none, "", 0, "--marginal: %s is given twice",
                           quote_name(item.first).c_str());
      vars.push_back(v);
    }

    if (!skip_why.empty()) {
      fputs(skip_why.c_str(), stdout);
      return finish_stdout();
    }
    MixtureInference inf(mix);
    if (!inf.status()) {
      Error e = inf.status().error();
      e.source = source_name(model_name);
      return e;
    }
    // Under maximum likelihood the likely cause is a combination that the
    // training rows lack: say how to give it some probability.
    const Error impossible = input_error(
        CheckSite::none, "", 0, "the evidence has probability 0%s",
        m.estimator.kind == Estimator::ml
            ? "; the model is maximum likelihood, which gives 0 to every combination missing "
              "from its training rows: fit with --alpha or --bdeu to smooth the tables"
            : "");
    double log_pe = 0;
    if (want_marginal) {
      std::vector<double> p;
      bool ok = vars.size() == 1 ? inf.marginal(ev, vars[0], p, log_pe)
                                 : inf.marginal2(ev, vars[0], vars[1], p, log_pe);
      if (!ok) return impossible;
      printf("log P(evidence) = %s\n", num(log_pe).c_str());
      const int v = vars[0];
      if (vars.size() == 1) {
        for (int a = 0; a < m.ncat(v); a++) {
          put_item(m, v, a);
          printf("\t%s\n", num(p[a]).c_str());
        }
      } else {
        const int w = vars[1];
        for (int a = 0; a < m.ncat(v); a++)
          for (int b = 0; b < m.ncat(w); b++) {
            put_item(m, v, a);
            putchar(',');
            put_item(m, w, b);
            printf("\t%s\n", num(p[(size_t)a * m.ncat(w) + b]).c_str());
          }
      }
    } else {
      std::vector<int> x;
      double log_max = 0;
      int c = 0;
      if (!(inf.log_evidence(ev, log_pe) && inf.mpe(ev, c, x, log_max))) return impossible;
      printf("log P(evidence) = %s\n", num(log_pe).c_str());
      // The assignment's probability from the tables themselves, as score
      // computes a row's.
      std::vector<double> pair;
      const double log_x = mixture_log_joint(mix, x, &pair);
      if (mix.size() > 1) {
        // The pair's, then the assignment's under the mixture.
        printf("component = %d\n", c + 1);
        printf("log P(component, assignment) = %s\n", num(pair[c]).c_str());
      }
      printf("log P(assignment) = %s\n", num(log_x).c_str());
      for (int v = 0; v < m.nv(); v++) {
        put_item(m, v, x[v]);
        putchar('\n');
      }
    }
    return finish_stdout();
  });
}
