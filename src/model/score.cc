#include "model/score.h"

#include <math.h>

#include <algorithm>
#include <unordered_map>

#include "base/alloc.h"
#include "base/category_index.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/text.h"
#include "formats/samples.h"

RowScorer::RowScorer(const Mixture &x) : nc_(x.size()), log_w_(x.size()), ll_c_(x.size()) {
  const Model &m = x.first();
  for (int c = 0; c < nc_; c++) log_w_[c] = log(x.weights[c]);
  AllocScope scope("the tables");
  for (const Model &mc : x.components) {
    first_.push_back(tables_.size());
    for (const Cpt &c : mc.cpts) {
      LogTable t;
      t.var = c.var;
      t.parents = c.parents;
      t.stride.resize(c.parents.size());
      int64_t s = m.ncat(c.var);
      for (int a = (int)c.parents.size() - 1; a >= 0; a--) {
        t.stride[a] = s;
        s *= m.ncat(c.parents[a]);
      }
      t.logp.resize(c.p.size());
      for (size_t i = 0; i < c.p.size(); i++) t.logp[i] = log(c.p[i]);
      tables_.push_back(std::move(t));
    }
  }
  first_.push_back(tables_.size());
}

double RowScorer::log_likelihood(const uint32_t *code) {
  for (int c = 0; c < nc_; c++) {
    double l = 0;
    for (size_t i = first_[c]; i < first_[c + 1]; i++) {
      const LogTable &t = tables_[i];
      int64_t j = code[t.var];
      for (size_t a = 0; a < t.parents.size(); a++) j += t.stride[a] * code[t.parents[a]];
      l += t.logp[j];
    }
    ll_c_[c] = l;
  }
  if (nc_ == 1) return ll_c_[0];
  double top = -INFINITY;
  for (int c = 0; c < nc_; c++) top = std::max(top, log_w_[c] + ll_c_[c]);
  if (top == -INFINITY) return -INFINITY;
  double sum = 0;
  for (int c = 0; c < nc_; c++) sum += exp(log_w_[c] + ll_c_[c] - top);
  return top + log(sum);
}

Status score_data(const Model &m, const std::string &data_name, bool header, bool skip_unseen,
                  FILE *per_row, ScoreResult &r) {
  return score_data(single_mixture(m), data_name, header, skip_unseen, per_row, r);
}

Status score_data(const Mixture &x, const std::string &data_name, bool header, bool skip_unseen,
                  FILE *per_row, ScoreResult &r) {
  const Model &m = x.first();
  const int nv = m.nv();
  const std::string source = source_name(data_name);
  RowScorer scorer(x);
  std::vector<CategoryIndex> index(nv);
  std::vector<ShortValueCache> cache(nv);
  for (int v = 0; v < nv; v++)
    for (const std::string &c : m.categories[v]) index[v].intern(c);

  // column[v]: the data column of variable v; known from the header, or the
  // identity.
  std::vector<int> column(nv);
  for (int v = 0; v < nv; v++) column[v] = v;
  std::vector<uint32_t> code(nv);
  int64_t row_no = 0;

  auto width = [&](int64_t n) -> Status {
    if (n == nv) return Status();
    return input_error(CheckSite::none, source, 0, "%lld columns, but the model has %d variables",
                       (long long)n, nv);
  };
  auto row = [&](const std::string_view *values, int64_t line) -> Status {
    row_no++;
    bool skip = false;
    for (int v = 0; v < nv; v++) {
      const std::string_view val = category_text(m, v, values[column[v]]);
      uint32_t cached;
      if (cache[v].get(val, cached)) {
        code[v] = cached;
        continue;
      }
      int64_t c = index[v].find(val);
      if (c >= 0) cache[v].put(val, (uint32_t)c);
      if (c < 0) {
        if (skip_unseen) {
          skip = true;
          break;
        }
        // A first row of the model's names is a header line read as data;
        // any other unseen category may be one to skip.
        return unseen_category(m, source, line, row_no, column[v], v, val,
                               !header && row_no == 1 && is_names_row(m, values, nv));
      }
      code[v] = (uint32_t)c;
    }
    if (skip) {
      r.skipped++;
      if (per_row) fprintf(per_row, "row %lld: skipped\n", (long long)row_no);
      return Status();
    }
    const double ll = scorer.log_likelihood(code.data());
    if (ll == -INFINITY) r.impossible++;
    r.total += ll;
    r.rows++;
    if (per_row) fprintf(per_row, "row %lld: %s\n", (long long)row_no, num(ll).c_str());
    return Status();
  };
  auto names = [&](const std::string_view *values, int64_t line) -> Status {
    std::unordered_map<std::string_view, int> at;
    for (int c = 0; c < nv; c++) {
      auto ins = at.emplace(values[c], c);
      if (!ins.second)
        return input_error(CheckSite::none, source, line, "columns %d and %d are both named %s",
                           ins.first->second + 1, c + 1, quote_name(values[c]).c_str());
    }
    for (int v = 0; v < nv; v++) {
      auto it = at.find(m.names[v]);
      if (it == at.end()) {
        // Name a column that the model does not know, which is the likelier
        // mistake to show.
        for (int c = 0; c < nv; c++) {
          bool known = false;
          for (int u = 0; u < nv && !known; u++) known = m.names[u] == values[c];
          if (!known)
            return input_error(CheckSite::none, source, line,
                               "column %d is named %s, which is no variable of the model", c + 1,
                               quote_name(values[c]).c_str());
        }
      }
      column[v] = it->second;
    }
    return Status();
  };
  StreamedSamples got;
  return stream_samples(data_name, header, width, row, got,
                        header ? names : SampleReader::RowSink());
}

bool is_names_row(const Model &m, const std::string_view *values, int n) {
  std::vector<std::string_view> a(values, values + n);
  std::sort(a.begin(), a.end());
  if (std::adjacent_find(a.begin(), a.end()) != a.end()) return false;
  for (std::string_view s : a)
    if (std::find(m.names.begin(), m.names.end(), s) == m.names.end()) return false;
  return true;
}

Error unseen_category(const Model &m, const std::string &source, int64_t line, int64_t row,
                      int column, int v, std::string_view value, bool names_row) {
  return input_error(CheckSite::none, source, line,
                     "row %lld, column %d (%s): the model has no category %s; %s", (long long)row,
                     column + 1, quote_name(m.names[v]).c_str(), quote_name(value).c_str(),
                     names_row ? "the row holds the model's variable names: did you forget "
                                 "--header?"
                               : "see --unseen");
}
