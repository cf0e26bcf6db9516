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

#include "htree_model/inference.h"
#include "htree_model/model_file.h"
#include "htree_model/numbers.h"
#include "htree_model/verbs.h"
#include "std/check.h"
#include "std/output_file.h"
#include "std/strict_options.h"

namespace {

const char kSig[] = "int verb_query(int, char **)";

bool blank(char c) { return c == ' ' || c == '\t'; }

// Reads one name or category of s from i on, up to the next ',' or '=' (not
// taken) or the end.
bool read_token(const string &s, size_t &i, string &t, string &why) {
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
      return why = "a quote inside " + quoted(s.substr(start, i + 1 - start)) +
                   "; write it in double quotes",
             false;
    t += s[i++];
  }
  while (!t.empty() && blank(t.back())) t.pop_back();
  if (t.empty()) return why = "an empty item", false;
  return true;
}

// Splits a list into its items: NAME=CATEGORY when pairs, else NAME.
bool parse_list(const string &s, bool pairs, std::vector<std::pair<string, string>> &items,
                string &why) {
  items.clear();
  size_t i = 0;
  for (;;) {
    string name, cat;
    if (!read_token(s, i, name, why)) return false;
    if (pairs) {
      if (i >= s.size() || s[i] != '=') return why = "expected '=' after " + quoted(name), false;
      i++;
      if (!read_token(s, i, cat, why)) return false;
    }
    if (i < s.size() && s[i] == '=')
      return why = "unexpected '=' after " + quoted(pairs ? cat : name), false;
    items.emplace_back(name, cat);
    if (i >= s.size()) return true;
    i++;  // the comma
  }
}

// Writes a name or category so that the lists of --evidence and --marginal
// read it back as itself: in double quotes, with "" for a quote, when it is
// empty, holds ',', '=', a quote, a tab or a line end, or begins or ends with
// a blank; else as it is, whatever other bytes it holds.
void put(const string &s) {
  const bool quote = s.empty() || blank(s.front()) || blank(s.back()) ||
                     s.find_first_of(",=\"\t\r\n") != string::npos;
  const string t = quote ? double_quoted(s) : s;
  fwrite(t.data(), 1, t.size(), stdout);
}

void put_item(const Model &m, int v, int a) {
  put(m.names[v]);
  putchar('=');
  put(m.categories[v][a]);
}

}  // namespace

int verb_query(int argc, char **argv) {
  string model_name, evidence_text, marginal_text;
  bool mpe = false;
  std::vector<OptInfo<bool>> bools = {
      {"mpe", &mpe, "the most probable assignment given the evidence", false}};
  std::vector<OptInfo<int>> ints;
  std::vector<OptInfo<string>> strings = {
      {"model", &model_name, "model file (input)", true},
      {"evidence", &evidence_text, "observed categories: x=a,y=b", false},
      {"marginal", &marginal_text, "the variables, one or two, whose joint marginal is printed",
       false},
  };
  OptTables tables{&bools, &ints, &strings};
  const ProgramInfo info{"htree_model query",
                         "--model M [--evidence x=a,y=b] (--marginal v[,w] | --mpe)",
                         HTREE_VERSION};
  OptProcessStrict(argc, argv, info, tables);
  const bool want_marginal = !marginal_text.empty();
  if (want_marginal && mpe) strict_usage_error(info, "give --marginal or --mpe, not both");
  if (!want_marginal && !mpe) strict_usage_error(info, "missing option --marginal (or --mpe)");

  std::vector<std::pair<string, string>> ev_items, marg_items;
  string why;
  CHECK_WHY(kSig, evidence_text.empty() || parse_list(evidence_text, true, ev_items, why),
            "--evidence: %s", why.c_str());
  CHECK_WHY(kSig, !want_marginal || parse_list(marginal_text, false, marg_items, why),
            "--marginal: %s", why.c_str());
  CHECK_WHY(kSig, marg_items.size() <= 2, "--marginal: %d variables; give one or two",
            (int)marg_items.size());

  Model m;
  read_model(model_name, m);
  std::unordered_map<string, int> var_of;
  for (int v = 0; v < m.nv(); v++) var_of[m.names[v]] = v;
  auto lookup = [&](const char *option, const string &name) {
    auto it = var_of.find(name);
    CHECK_WHY(kSig, it != var_of.end(), "%s: no variable %s", option, quoted(name).c_str());
    return it->second;
  };

  std::vector<int> ev(m.nv(), kUnobserved);
  for (const auto &item : ev_items) {
    const int v = lookup("--evidence", item.first);
    CHECK_WHY(kSig, ev[v] == kUnobserved, "--evidence: %s is given twice",
              quoted(item.first).c_str());
    const std::vector<string> &cats = m.categories[v];
    for (int a = 0; a < (int)cats.size() && ev[v] == kUnobserved; a++)
      if (cats[a] == item.second) ev[v] = a;
    CHECK_WHY(kSig, ev[v] != kUnobserved, "--evidence: %s has no category %s",
              quoted(item.first).c_str(), quoted(item.second).c_str());
  }
  std::vector<int> vars;
  for (const auto &item : marg_items) {
    const int v = lookup("--marginal", item.first);
    CHECK_WHY(kSig, vars.empty() || vars[0] != v, "--marginal: %s is given twice",
              quoted(item.first).c_str());
    vars.push_back(v);
  }

  Inference inf(m);
  double log_pe = 0;
  if (want_marginal) {
    std::vector<double> p;
    bool ok = vars.size() == 1 ? inf.marginal(ev, vars[0], p, log_pe)
                               : inf.marginal2(ev, vars[0], vars[1], p, log_pe);
    CHECK_WHY(kSig, ok, "the evidence has probability 0");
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
    CHECK_WHY(kSig, inf.log_evidence(ev, log_pe) && inf.mpe(ev, x, log_max),
              "the evidence has probability 0");
    printf("log P(evidence) = %s\n", num(log_pe).c_str());
    // The assignment's probability from the tables themselves, as score
    // computes a row's.
    printf("log P(assignment) = %s\n", num(log_joint(m, x)).c_str());
    for (int v = 0; v < m.nv(); v++) {
      put_item(m, v, x[v]);
      putchar('\n');
    }
  }
  finish_stdout();
  return 0;
}
