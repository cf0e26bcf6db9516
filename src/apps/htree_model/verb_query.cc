// htree_model query: marginals of one or two variables, or the most probable
// assignment, given evidence, by exact inference on the model's junction tree.
//
//   --marginal v[,w]:            --mpe:
//     log P(evidence) = X          log P(evidence) = X
//     v=a<TAB>p                    log P(assignment) = Y
//     ...                          a=x   (every variable, in model order)
//
// A list (--evidence x=a,y=b, --marginal v,w) holds items separated by
// commas; blanks around a name or category are dropped, and a name or
// category in double quotes ("" inside for one quote) is taken as written,
// so that it may hold ',', '=', '"' or blanks.
#include <stdio.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apps/common/program.h"
#include "apps/htree_model/verbs.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/output_file.h"
#include "base/text.h"
#include "model/inference.h"
#include "model/model_file.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Reads one name or category of s from i on, up to the next ',' or '=' (not
// taken) or the end. category: whether a category is expected here (after
// "NAME="), else a name; prefix: the text of the item before it, for the
// message.
bool read_token(const std::string &s, size_t &i, bool category, const std::string &prefix,
                std::string &t, std::string &why) {
  t.clear();
  while (i < s.size() && blank(s[i])) i++;
  if (i < s.size() && s[i] == '"') {
    for (i++;; i++) {
      if (i >= s.size()) return why = "a quote is not closed", false;
      if (s[i] == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          t += '"';
          i++;
          continue;
        }
        i++;
        break;
      }
      t += s[i];
    }
    while (i < s.size() && blank(s[i])) i++;
    if (i < s.size() && s[i] != ',' && s[i] != '=')
      return why = "text after the closing quote of \"" + t + "\"", false;
    return true;
  }
  size_t start = i;
  while (i < s.size() && s[i] != ',' && s[i] != '=') {
    if (s[i] == '"')
      return why = "a quote inside " + quote_name(s.substr(start, i + 1 - start)) +
                   "; write it in double quotes",
             false;
    t += s[i++];
  }
  while (!t.empty() && blank(t.back())) t.pop_back();
  if (!t.empty()) return true;
  // Nothing before the next ',' or '=' or the end: say which, and where.
  const char *what = category ? "a category" : "a name";
  if (i < s.size() && s[i] == '=')
    return why = strf("an '=' where %s should start", what) +
                 (prefix.empty() ? "" : ", after " + quote_name(prefix)) +
                 "; write a text that holds '=' in double quotes",
           false;
  if (category)
    return why = "no category after " + quote_name(prefix) + "; write \"\" for an empty one", false;
  if (i < s.size())
    return why = start == 0 ? "an empty item: the list begins with ','"
                            : "an empty item: ',' where a name should start",
           false;
  return why = "an empty item: the list ends with ','", false;
}

// Splits a list into its items: NAME=CATEGORY when pairs, else NAME.
bool parse_list(const std::string &s, bool pairs,
                std::vector<std::pair<std::string, std::string>> &items, std::string &why) {
  items.clear();
  size_t i = 0;
  for (;;) {
    std::string name, cat;
    size_t item_start = i;
    while (item_start < s.size() && blank(s[item_start])) item_start++;
    if (!read_token(s, i, false, "", name, why)) return false;
    if (pairs) {
      if (i >= s.size() || s[i] != '=')
        return why = "expected '=' after " + quote_name(name), false;
      i++;
      if (!read_token(s, i, true, s.substr(item_start, i - item_start), cat, why)) return false;
    }
    if (i < s.size() && s[i] == '=')
      return why = "unexpected '=' after " + quote_name(pairs ? cat : name), false;
    items.emplace_back(name, cat);
    if (i >= s.size()) return true;
    i++;  // the comma
  }
}

// Writes a name or category so that the lists of --evidence and --marginal
// read it back as itself: in double quotes, with "" for a quote, when it is
// empty, holds ',', '=', a quote, a tab or a line end, or begins or ends with
// a blank; else as it is, whatever other bytes it holds.
void put(const std::string &s) {
  const bool quote = s.empty() || blank(s.front()) || blank(s.back()) ||
                     s.find_first_of(",=\"\t\r\n") != std::string::npos;
  const std::string t = quote ? double_quoted(s) : s;
  fwrite(t.data(), 1, t.size(), stdout);
}

void put_item(const Model &m, int v, int a) {
  put(m.names[v]);
  putchar('=');
  put(m.categories[v][a]);
}

}  // namespace

int verb_query(int argc, char **argv) {
  std::string model_name, evidence_text, marginal_text;
  bool mpe = false;
  Options opts({"htree_model query", "--model M [--evidence x=a,y=b] (--marginal v[,w] | --mpe)",
                HTREE_VERSION});
  opts.text("model", &model_name, "model file (input)").required().value("M");
  opts.text("evidence", &evidence_text, "observed categories: x=a,y=b").value("LIST");
  opts.text("marginal", &marginal_text,
            "the variables, one or two, whose joint marginal is printed")
      .value("v[,w]");
  opts.flag("mpe", &mpe, "the most probable assignment given the evidence");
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

    Model m;
    TRY(read_model(model_name, m));
    std::unordered_map<std::string, int> var_of;
    for (int v = 0; v < m.nv(); v++) var_of[m.names[v]] = v;
    std::vector<int> ev(m.nv(), kUnobserved);
    for (const auto &item : ev_items) {
      auto it = var_of.find(item.first);
      if (it == var_of.end())
        return input_error(CheckSite::none, "", 0, "--evidence: no variable %s",
                           quote_name(item.first).c_str());
      const int v = it->second;
      if (ev[v] != kUnobserved)
        return input_error(CheckSite::none, "", 0, "--evidence: %s is given twice",
                           quote_name(item.first).c_str());
      const std::vector<std::string> &cats = m.categories[v];
      for (int a = 0; a < (int)cats.size() && ev[v] == kUnobserved; a++)
        if (cats[a] == item.second) ev[v] = a;
      if (ev[v] == kUnobserved)
        return input_error(CheckSite::none, "", 0, "--evidence: %s has no category %s",
                           quote_name(item.first).c_str(), quote_name(item.second).c_str());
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

    Inference inf(m);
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
      if (!(inf.log_evidence(ev, log_pe) && inf.mpe(ev, x, log_max))) return impossible;
      printf("log P(evidence) = %s\n", num(log_pe).c_str());
      // The assignment's probability from the tables themselves, as score
      // computes a row's.
      printf("log P(assignment) = %s\n", num(log_joint(m, x)).c_str());
      for (int v = 0; v < m.nv(); v++) {
        put_item(m, v, x[v]);
        putchar('\n');
      }
    }
    return finish_stdout();
  });
}
