// BIF, XMLBIF and Hugin .net: the model as the Bayesian network it is kept
// as, one table per variable. The readers of these formats are strict about
// the words they take, and a model's names and categories come from data
// files, which may hold anything; so each format writes a name in a form its
// readers accept, and keeps the original text beside it where the format has
// room for it.
//
// BIF. Variable names and states are identifiers, made from the text by
//   1. writing each run of bytes other than ASCII letters, digits and '_'
//      as one '_';
//   2. putting '_' before a word that is empty or begins with a digit;
//   3. writing the first letter of every occurrence of the lowercase words
//      network, variable, probability, property and table in upper case
//      (readers find the blocks of a file by searching for these words);
//   4. putting '_' after a word that is one of the keywords of BIF or .net
//      (kReserved);
//   5. making the words of a list distinct: a text that is an identifier
//      already keeps it; the others, in order, take their word, or if
//      that is taken, the word followed by _2, _3, ..., the first free one.
// Where a variable's word is not its name, the block holds the line
//   property original_name = TEXT;
// and where any of its states is not its category, the line
//   property original_states = TEXT, TEXT, ...;
// with every category in order. TEXT is the original in percent form:
// ASCII letters, digits and _-.+:()[]!?@*~|^$ as they are, except the
// first letter of each occurrence of the five words of rule 3; every other
// byte as %XX (two upper-case hex digits).
//
// XMLBIF. Names and outcomes are their text, shown (below), with each space
// at the start or the end written \x20, an empty text written "_", and made
// distinct as in rule 5; then XML-escaped (&amp; &lt; &gt; &quot; &apos;).
// The original texts are kept as for BIF, in <PROPERTY> elements of the
// variable with the same content.
//
// Hugin .net. Node names are the identifiers of BIF; the label is the name,
// shown; states are shown, with spaces at the ends, empty texts and repeats
// handled as for XMLBIF. Labels and states are quoted strings, with '\' and
// '"' preceded by a backslash.
//
// Shown text (XMLBIF, .net): well-formed UTF-8 stays as it is, except that
// each byte of a character XML 1.0 cannot hold or that would not show (the
// C0 controls, TAB, LF and CR among them, DEL, the C1 controls U+0080 to
// U+009F, U+FFFE and U+FFFF) and each byte that is not part of valid UTF-8
// is written as the four characters \xNN (two lower-case hex digits), as
// htree_export draws names.
//
// Probabilities are written in the shortest form that reads back to the same
// double, so a reader recovers the tables exactly.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"
#include "model/export.h"

namespace {

// The words that readers search for to find blocks, so that no name or
// original text may contain them.
const char *const kBlockWords[] = {"network", "variable", "probability", "property", "table"};

// Keywords of BIF and of Hugin's .net language that a name must not be.
const char *const kReserved[] = {
    // BIF
    "network", "variable", "probability", "property", "type", "discrete", "default", "table",
    // .net
    "net", "node", "potential", "continuous", "decision", "utility", "function", "class",
    "instance", "temporal", "label", "position", "states", "data", "normal"};

const char kNetworkName[] = "htree_model";

bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The positions of s where one of kBlockWords begins.
std::vector<bool> block_word_starts(const string &s) {
  std::vector<bool> at(s.size(), false);
  for (const char *w : kBlockWords)
    for (size_t i = s.find(w); i != string::npos; i = s.find(w, i + 1)) at[i] = true;
  return at;
}

// Rules 1 to 4 of the BIF identifiers.
string identifier_word(const string &s) {
  string w;
  bool in_run = false;
  for (unsigned char c : s) {
    if (is_word_byte(c)) {
      w += (char)c;
      in_run = false;
    } else if (!in_run) {
      w += '_';
      in_run = true;
    }
  }
  if (w.empty() || (w[0] >= '0' && w[0] <= '9')) w = "_" + w;
  std::vector<bool> at = block_word_starts(w);
  for (size_t i = 0; i < w.size(); i++)
    if (at[i]) w[i] = (char)(w[i] - 'a' + 'A');
  for (const char *r : kReserved)
    if (w == r) w += '_';
  return w;
}

// A name or category of XMLBIF, or a state of .net, before uniqueness:
// shown, with no space at either end, and never empty.
string shown_word(const string &s) {
  string t = shown_text(s);
  if (t.empty()) return "_";
  size_t b = t.find_first_not_of(' ');
  if (b == string::npos) b = t.size();
  size_t e = t.find_last_not_of(' ') + 1;
  if (e < b) e = b;
  string w;
  for (size_t i = 0; i < b; i++) w += "\\x20";
  w += t.substr(b, e - b);
  for (size_t i = e; i < t.size(); i++) w += "\\x20";
  return w;
}

// Rule 5: the words of texts made distinct. A text whose word is itself
// keeps it; the others take theirs or the first free word_2, word_3, ...
std::vector<string> distinct(const std::vector<string> &texts, string (*word)(const string &)) {
  std::vector<string> out(texts.size());
  std::vector<bool> done(texts.size(), false);
  std::set<string> taken;
  for (size_t i = 0; i < texts.size(); i++) {
    out[i] = word(texts[i]);
    if (out[i] == texts[i]) {
      done[i] = true;
      taken.insert(out[i]);
    }
  }
  // For each word, the suffix to try next: those below it were taken when
  // tried and still are, so a column of many texts of one word (every text
  // in a script other than Latin is "_") costs a step per text, not as many
  // steps as texts before it.
  std::map<string, int> next;
  for (size_t i = 0; i < texts.size(); i++) {
    if (done[i]) continue;
    string w = out[i];
    if (taken.count(w)) {
      int &n = next.emplace(out[i], 2).first->second;
      for (;; n++) {
        w = out[i] + "_" + std::to_string(n);
        if (!taken.count(w)) break;
      }
      n++;
    }
    out[i] = w;
    taken.insert(w);
  }
  return out;
}

// The original text in percent form.
string percent(const string &s) {
  static const char kKept[] = "_-.+:()[]!?@*~|^$";
  std::vector<bool> at = block_word_starts(s);
  string out;
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = s[i];
    bool keep = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 (c && strchr(kKept, c))) &&
                !at[i];
    if (keep) {
      out += (char)c;
    } else {
      char esc[4];
      snprintf(esc, sizeof esc, "%%%02X", c);
      out += esc;
    }
  }
  return out;
}

// The property texts of a variable whose written name or states differ from
// the originals ("original_name = ...", "original_states = ..., ...").
std::vector<string> original_properties(const string &name, const string &written_name,
                                        const std::vector<string> &cats,
                                        const std::vector<string> &written_cats) {
  std::vector<string> props;
  if (written_name != name) props.push_back("original_name = " + percent(name));
  if (written_cats != cats) {
    string p = "original_states = ";
    for (size_t i = 0; i < cats.size(); i++) p += (i ? ", " : "") + percent(cats[i]);
    props.push_back(p);
  }
  return props;
}

// The written names and states of a model, by variable.
struct Words {
  std::vector<string> names;
  std::vector<std::vector<string>> states;
};

Words words(const Model &m, string (*word)(const string &)) {
  Words w;
  w.names = distinct(m.names, word);
  for (int v = 0; v < m.nv(); v++) w.states.push_back(distinct(m.categories[v], word));
  return w;
}

// The digits of a parent configuration (first parent slowest).
void config_digits(const Model &m, const Cpt &c, int64_t config, std::vector<int> &digit) {
  digit.assign(c.parents.size(), 0);
  for (int a = (int)c.parents.size() - 1; a >= 0; a--) {
    int n = m.ncat(c.parents[a]);
    digit[a] = (int)(config % n);
    config /= n;
  }
}

}  // namespace

std::string bif_text(const Model &m) {
  std::string out;
  Words w = words(m, identifier_word);
  appendf(out, "network %s {\n}\n", kNetworkName);
  for (int v = 0; v < m.nv(); v++) {
    appendf(out, "variable %s {\n  type discrete [ %d ] { ", w.names[v].c_str(), m.ncat(v));
    for (int s = 0; s < m.ncat(v); s++) appendf(out, "%s%s", s ? ", " : "", w.states[v][s].c_str());
    appendf(out, " };\n");
    for (const string &p :
         original_properties(m.names[v], w.names[v], m.categories[v], w.states[v]))
      appendf(out, "  property %s;\n", p.c_str());
    appendf(out, "}\n");
  }
  std::vector<int> digit;
  for (const Cpt &c : m.cpts) {
    const int n = m.ncat(c.var);
    appendf(out, "probability ( %s", w.names[c.var].c_str());
    for (size_t a = 0; a < c.parents.size(); a++)
      appendf(out, "%s%s", a ? ", " : " | ", w.names[c.parents[a]].c_str());
    appendf(out, " ) {\n");
    const int64_t q = parent_configs(m, c);
    for (int64_t j = 0; j < q; j++) {
      if (c.parents.empty()) {
        appendf(out, "  table ");
      } else {
        config_digits(m, c, j, digit);
        appendf(out, "  (");
        for (size_t a = 0; a < c.parents.size(); a++)
          appendf(out, "%s%s", a ? ", " : "", w.states[c.parents[a]][digit[a]].c_str());
        appendf(out, ") ");
      }
      for (int s = 0; s < n; s++)
        appendf(out, "%s%s", s ? ", " : "", exact(c.p[j * n + s]).c_str());
      appendf(out, ";\n");
    }
    appendf(out, "}\n");
  }
  return out;
}

std::string xmlbif_text(const Model &m) {
  std::string out;
  Words w = words(m, shown_word);
  appendf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  appendf(out, "<BIF VERSION=\"0.3\">\n<NETWORK>\n<NAME>%s</NAME>\n", kNetworkName);
  for (int v = 0; v < m.nv(); v++) {
    appendf(out, "<VARIABLE TYPE=\"nature\">\n  <NAME>%s</NAME>\n",
            xml_escaped_text(w.names[v]).c_str());
    for (int s = 0; s < m.ncat(v); s++)
      appendf(out, "  <OUTCOME>%s</OUTCOME>\n", xml_escaped_text(w.states[v][s]).c_str());
    for (const string &p :
         original_properties(m.names[v], w.names[v], m.categories[v], w.states[v]))
      appendf(out, "  <PROPERTY>%s</PROPERTY>\n", xml_escaped_text(p).c_str());
    appendf(out, "</VARIABLE>\n");
  }
  for (const Cpt &c : m.cpts) {
    const int n = m.ncat(c.var);
    appendf(out, "<DEFINITION>\n  <FOR>%s</FOR>\n", xml_escaped_text(w.names[c.var]).c_str());
    for (int u : c.parents)
      appendf(out, "  <GIVEN>%s</GIVEN>\n", xml_escaped_text(w.names[u]).c_str());
    appendf(out, "  <TABLE>");
    const int64_t q = parent_configs(m, c);
    for (int64_t j = 0; j < q; j++) {
      if (q > 1) appendf(out, "\n   ");
      for (int s = 0; s < n; s++) appendf(out, " %s", exact(c.p[j * n + s]).c_str());
    }
    appendf(out, "%s</TABLE>\n</DEFINITION>\n", q > 1 ? "\n  " : " ");
  }
  appendf(out, "</NETWORK>\n</BIF>\n");
  return out;
}

std::string net_text(const Model &m) {
  std::string out;
  std::vector<string> ids = distinct(m.names, identifier_word);
  appendf(out, "net\n{\n}\n");
  for (int v = 0; v < m.nv(); v++) {
    appendf(out, "\nnode %s\n{\n  label = %s;\n  states = (", ids[v].c_str(),
            backslash_quoted(shown_text(m.names[v])).c_str());
    std::vector<string> states = distinct(m.categories[v], shown_word);
    for (int s = 0; s < m.ncat(v); s++)
      appendf(out, "%s%s", s ? " " : "", backslash_quoted(states[s]).c_str());
    appendf(out, ");\n}\n");
  }
  std::vector<int> digit;
  for (const Cpt &c : m.cpts) {
    const int n = m.ncat(c.var);
    const int np = (int)c.parents.size();
    appendf(out, "\npotential ( %s", ids[c.var].c_str());
    for (int a = 0; a < np; a++) appendf(out, "%s%s", a ? " " : " | ", ids[c.parents[a]].c_str());
    appendf(out, " )\n{\n  data = ");
    // Nested by parent, the first outermost: a row opens a list for each
    // parent, from the last, whose digit is 0, and closes one for each
    // whose digit is its last.
    const int64_t q = parent_configs(m, c);
    for (int64_t j = 0; j < q; j++) {
      config_digits(m, c, j, digit);
      int open = 0, close = 0;
      while (open < np && digit[np - 1 - open] == 0) open++;
      while (close < np && digit[np - 1 - close] == m.ncat(c.parents[np - 1 - close]) - 1) close++;
      if (j) appendf(out, "\n%*s", 9 + np - open, "");
      appendf(out, "%s(", string(open, '(').c_str());
      for (int s = 0; s < n; s++) appendf(out, " %s", exact(c.p[j * n + s]).c_str());
      appendf(out, " )%s", string(close, ')').c_str());
    }
    appendf(out, ";\n}\n");
  }
  return out;
}

Status mixture_network(const Mixture &x, Model &bn, int64_t max_entries) {
  const Model &m = x.first();
  const int nv = m.nv(), nc = x.size();
  bn = Model();
  bn.names = m.names;
  bn.categories = m.categories;
  const string hidden = component_name(m);
  bn.names.push_back(hidden);
  bn.categories.emplace_back();
  for (int c = 0; c < nc; c++) bn.categories.back().push_back("c" + std::to_string(c + 1));
  // Each variable's parents: the union over the components, and the
  // component (variable nv, the last).
  std::vector<std::set<int>> parents(nv);
  std::vector<std::vector<int>> of;
  for (const Model &mc : x.components) {
    of.push_back(cpt_index(mc));
    for (const Cpt &t : mc.cpts) parents[t.var].insert(t.parents.begin(), t.parents.end());
  }
  // The tables in an order with parents first, found by taking, again and
  // again, the first variable all of whose parents are taken; none left
  // means a cycle.
  double entries = nc;
  for (int v = 0; v < nv; v++) {
    double n = (double)m.ncat(v) * nc;
    for (int u : parents[v]) n *= m.ncat(u);
    entries += n;
  }
  if (entries > (double)max_entries)
    return input_error(CheckSite::none, "", 0,
                       "as one Bayesian network the mixture's tables would hold %.0f "
                       "probabilities, more than %lld; export --format uai holds it",
                       entries, (long long)max_entries);
  std::vector<int> order;
  std::vector<char> taken(nv, 0);
  while ((int)order.size() < nv) {
    int next = -1;
    for (int v = 0; v < nv && next < 0; v++) {
      if (taken[v]) continue;
      bool ready = true;
      for (int u : parents[v]) ready = ready && taken[u];
      if (ready) next = v;
    }
    if (next < 0)
      return input_error(CheckSite::none, "", 0,
                         "the components order the variables in opposite ways (a parent in one "
                         "is a child in another), so no Bayesian network holds the mixture; "
                         "export --format uai holds it");
    taken[next] = 1;
    order.push_back(next);
  }
  Cpt root;
  root.var = nv;
  root.p = x.weights;
  bn.cpts.push_back(root);
  std::vector<int> digit;
  for (int v : order) {
    Cpt t;
    t.var = v;
    t.parents.assign(parents[v].begin(), parents[v].end());
    t.parents.push_back(nv);
    const int r = m.ncat(v);
    const int64_t q = parent_configs(bn, t);
    t.p.resize(q * r);
    std::vector<int> value(nv + 1, 0);
    for (int64_t j = 0; j < q; j++) {
      config_digits(bn, t, j, digit);
      for (size_t a = 0; a < t.parents.size(); a++) value[t.parents[a]] = digit[a];
      const int c = value[nv];
      const Cpt &own = x.components[c].cpts[of[c][v]];
      int64_t config = 0;
      for (int u : own.parents) config = config * m.ncat(u) + value[u];
      for (int s = 0; s < r; s++) t.p[j * r + s] = own.p[config * r + s];
    }
    bn.cpts.push_back(std::move(t));
  }
  return Status();
}
