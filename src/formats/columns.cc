#include "formats/columns.h"

#include <stdlib.h>

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "base/input.h"
#include "base/text.h"

bool is_decimal_number(std::string_view s) {
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) i++;
  size_t digits = 0;
  bool point = false;
  for (; i < n; i++) {
    if (s[i] >= '0' && s[i] <= '9') {
      digits++;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < n && (s[i] == '-' || s[i] == '+')) i++;
    size_t exp = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; i++) exp++;
    if (exp == 0) return false;
  }
  return i == n;
}

namespace {

double number_of(const std::string &s) { return strtod(s.c_str(), nullptr); }

}  // namespace

std::vector<NumberColumn> number_columns(const std::vector<std::vector<std::string>> &categories,
                                         int64_t more_than) {
  std::vector<NumberColumn> out;
  for (int v = 0; v < (int)categories.size(); v++) {
    int64_t numbers = 0, others = 0;
    std::vector<double> seen;
    for (const std::string &c : categories[v]) {
      if (is_decimal_number(c)) {
        numbers++;
        seen.push_back(number_of(c));
      } else {
        others++;
      }
    }
    if (others > 2 || numbers <= more_than) continue;
    // "1" and "1.0" are one number.
    std::sort(seen.begin(), seen.end());
    const int64_t distinct = std::unique(seen.begin(), seen.end()) - seen.begin();
    if (distinct > more_than) out.push_back({v, distinct});
  }
  return out;
}

int bin_index(const std::vector<double> &cuts, double x) {
  return (int)(std::lower_bound(cuts.begin(), cuts.end(), x) - cuts.begin());
}

void bin_column(SampleTable &t, int v, int bins) {
  const std::vector<std::string> &cats = t.categories[v];
  const int ncat = (int)cats.size();
  std::vector<int64_t> count(ncat, 0);
  for (int64_t i = 0; i < t.n; i++) count[t.codes[v][i]]++;
  // The numbers in ascending order (equal numbers written alike or not
  // next to each other), the other values in their order.
  std::vector<int> numbers, others;
  for (int c = 0; c < ncat; c++) (is_decimal_number(cats[c]) ? numbers : others).push_back(c);
  std::stable_sort(numbers.begin(), numbers.end(),
                   [&](int a, int b) { return number_of(cats[a]) < number_of(cats[b]); });
  int64_t total = 0;
  for (int c : numbers) total += count[c];
  // A cut after the number where the running count first reaches the next
  // share of the total, never between equal numbers.
  std::vector<double> cuts;
  std::vector<std::string> cut_text;
  std::vector<int> bin(ncat, -1);
  int64_t running = 0;
  int b = 0;
  for (size_t i = 0; i < numbers.size(); i++) {
    const int c = numbers[i];
    running += count[c];
    bin[c] = b;
    const bool last = i + 1 == numbers.size();
    const double x = number_of(cats[c]);
    if (!last && b + 1 < bins && running * bins >= total * (b + 1) &&
        number_of(cats[numbers[i + 1]]) > x) {
      cuts.push_back(x);
      cut_text.push_back(cats[c]);
      b++;
    }
  }
  std::vector<std::string> labels;
  const int nb = (int)cuts.size() + 1;
  for (int i = 0; i < nb; i++)
    labels.push_back("(" + (i == 0 ? std::string("-inf") : cut_text[i - 1]) + "," +
                     (i + 1 == nb ? std::string("inf)") : cut_text[i] + "]"));
  std::vector<uint32_t> code(ncat);
  for (int c : numbers) code[c] = (uint32_t)bin[c];
  for (size_t i = 0; i < others.size(); i++) {
    code[others[i]] = (uint32_t)(nb + i);
    labels.push_back(cats[others[i]]);
  }
  CodeColumn col;
  for (int64_t i = 0; i < t.n; i++) col.push(code[t.codes[v][i]]);
  col.shrink();
  t.codes[v] = std::move(col);
  t.categories[v] = std::move(labels);
  t.ncat[v] = (uint32_t)t.categories[v].size();
  t.cuts.resize(t.nv);
  t.cuts[v] = std::move(cuts);
}

Status declare_categories(SampleTable &t, const SampleTable &states, const std::string &source) {
  std::vector<int> column(t.nv);
  if (!t.names.empty() && !states.names.empty()) {
    std::unordered_map<std::string, int> at;
    for (int c = 0; c < states.nv; c++) at.emplace(states.names[c], c);
    for (int v = 0; v < t.nv; v++) {
      auto it = at.find(t.names[v]);
      if (it == at.end())
        return input_error(CheckSite::none, source, 1, "no column is named %s",
                           quote_name(t.names[v]).c_str());
      column[v] = it->second;
    }
  } else {
    if (states.nv != t.nv)
      return input_error(CheckSite::none, source, 0, "%d columns, but the data has %d", states.nv,
                         t.nv);
    std::iota(column.begin(), column.end(), 0);
  }
  for (int v = 0; v < t.nv; v++) {
    std::vector<std::string> &cats = t.categories[v];
    std::unordered_map<std::string, int> have;
    for (size_t c = 0; c < cats.size(); c++) have.emplace(cats[c], (int)c);
    for (const std::string &c : states.categories[column[v]])
      if (have.emplace(c, (int)cats.size()).second) cats.push_back(c);
    t.ncat[v] = (uint32_t)cats.size();
  }
  return Status();
}

std::string number_columns_note(const std::vector<std::string> &names,
                                const std::vector<NumberColumn> &cols) {
  if (cols.empty()) return "";
  const std::string name = names.empty() ? "column " + std::to_string(cols[0].v + 1)
                                         : "column " + quote_name(names[cols[0].v]);
  std::string more = cols.size() > 1 ? strf(" (and %d more)", (int)cols.size() - 1) : "";
  return strf(
      "note: %s%s holds %lld distinct numbers, each a category of its own here; put "
      "numbers in bins with --bins N",
      name.c_str(), more.c_str(), (long long)cols[0].distinct);
}

Status prepare_table(SampleTable &t, const TableSetup &setup) {
  if (!setup.states.empty()) {
    SampleTable states;
    TRY(read_samples(setup.states, setup.header, states));
    TRY(declare_categories(t, states, source_name(setup.states)));
  }
  if (setup.bins > 0)
    for (const NumberColumn &c : number_columns(t.categories, setup.bins))
      bin_column(t, c.v, setup.bins);
  return Status();
}

void add_table_options(Options &opts, TableSetup &setup, bool kept_in_model) {
  opts.integer("bins", &setup.bins, 0, 1 << 20,
               kept_in_model ? "put each column of numbers with more than N distinct ones in N "
                               "bins of about as many rows, kept in the model (0: none)"
                             : "put each column of numbers with more than N distinct ones in N "
                               "bins of about as many rows (0: none)")
      .value("N");
  opts.text("states", &setup.states,
            "data whose values declare each column's categories, seen in the rows or not")
      .value("FILE")
      .shown_default("");
}
