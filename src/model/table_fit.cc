#include "model/table_fit.h"

#include <math.h>

#include <numeric>
#include <unordered_map>

#include "base/alloc.h"
#include "base/text.h"
#include "hypertree/junction_tree.h"
#include "model/fit.h"

Status table_structure(const SampleTable &t, int k, const std::vector<IntVec> &edges, Model &m,
                       std::vector<std::vector<int>> &code_rank) {
  JunctionTree jt;
  Cycle cycle;
  ENSURE_WHY(CheckSite::none, build_junction_tree(t.nv, edges, jt, cycle),
             "the learned hyperedges close a cycle at hyperedge %d", cycle.edge);
  m = Model();
  model_structure(t.nv, k, edges, jt.order, jt.parent, m);
  m.names = t.names.empty() ? default_names(t.nv) : t.names;
  m.categories.assign(t.nv, {});
  code_rank.assign(t.nv, {});
  const bool bins = !t.cuts.empty();
  if (bins) m.cuts = t.cuts;
  for (int v = 0; v < t.nv; v++) {
    const std::vector<std::string> &cats = t.categories[v];
    // Bins keep their order, from the lowest numbers up.
    if (bins && !t.cuts[v].empty()) {
      code_rank[v].resize(cats.size());
      std::iota(code_rank[v].begin(), code_rank[v].end(), 0);
    } else {
      code_rank[v] = category_order(cats);
    }
    m.categories[v].resize(cats.size());
    for (size_t c = 0; c < cats.size(); c++) m.categories[v][code_rank[v][c]] = cats[c];
  }
  m.rows = t.n;
  return Status();
}

namespace {

template <class F>
void for_rows(int64_t n, const RowSet &rows, F f) {
  if (rows.empty())
    for (int64_t i = 0; i < n; i++) f(i);
  else
    for (uint32_t i : rows) f((int64_t)i);
}

}  // namespace

std::vector<int64_t> table_strides(const Model &m, const Cpt &c) {
  std::vector<int64_t> s(c.parents.size());
  int64_t x = m.ncat(c.var);
  for (int a = (int)c.parents.size() - 1; a >= 0; a--) {
    s[a] = x;
    x *= m.ncat(c.parents[a]);
  }
  return s;
}

std::vector<std::vector<double>> family_counts(const SampleTable &t, const Model &m,
                                               const std::vector<std::vector<int>> &code_rank,
                                               const RowSet &rows,
                                               const std::vector<double> *weights) {
  AllocScope scope("the tables");
  std::vector<std::vector<double>> counts(m.cpts.size());
  for (size_t i = 0; i < m.cpts.size(); i++) {
    const Cpt &c = m.cpts[i];
    const std::vector<int64_t> s = table_strides(m, c);
    counts[i].assign(parent_configs(m, c) * m.ncat(c.var), 0.0);
    double *n = counts[i].data();
    const CodeColumn &x = t.codes[c.var];
    const std::vector<int> &rx = code_rank[c.var];
    for_rows(t.n, rows, [&](int64_t r) {
      int64_t j = rx[x[r]];
      for (size_t a = 0; a < c.parents.size(); a++)
        j += s[a] * code_rank[c.parents[a]][t.codes[c.parents[a]][r]];
      n[j] += weights ? (*weights)[r] : 1;
    });
  }
  return counts;
}

void estimate_tables(Model &m, const std::vector<std::vector<double>> &counts, double *bdeu_score) {
  if (bdeu_score) *bdeu_score = 0;
  for (size_t i = 0; i < m.cpts.size(); i++)
    estimate_table(m, m.cpts[i], counts[i].data(), bdeu_score);
}

double rows_log_likelihood(const SampleTable &t, const Model &m,
                           const std::vector<std::vector<int>> &code_rank, const RowSet &rows) {
  double total = 0;
  for (const Cpt &c : m.cpts) {
    const std::vector<int64_t> s = table_strides(m, c);
    std::vector<double> logp(c.p.size());
    for (size_t j = 0; j < c.p.size(); j++) logp[j] = log(c.p[j]);
    const CodeColumn &x = t.codes[c.var];
    const std::vector<int> &rx = code_rank[c.var];
    double sum = 0;
    for_rows(t.n, rows, [&](int64_t r) {
      int64_t j = rx[x[r]];
      for (size_t a = 0; a < c.parents.size(); a++)
        j += s[a] * code_rank[c.parents[a]][t.codes[c.parents[a]][r]];
      sum += logp[j];
    });
    total += sum;
  }
  return total;
}

Status fit_table(const SampleTable &t, int k, const std::vector<IntVec> &edges,
                 const Estimator &estimator, const FitLimits &limits, Model &m,
                 double *bdeu_score) {
  std::vector<std::vector<int>> rank;
  TRY(table_structure(t, k, edges, m, rank));
  // The size of the model, saturated far below overflow.
  double cells = 0;
  for (const Cpt &c : m.cpts) {
    double x = m.ncat(c.var);
    for (int p : c.parents) x *= m.ncat(p);
    cells += x;
  }
  if (2 * cells > (double)limits.max_cells)
    return input_error(CheckSite::none, "", 0,
                       "the model would hold %.0f counts and probabilities, more than "
                       "--max-cells %lld; use fewer categories (--bins for numbers) or a "
                       "smaller k",
                       2 * cells, (long long)limits.max_cells);
  m.estimator = estimator;
  estimate_tables(m, family_counts(t, m, rank, RowSet()), bdeu_score);
  return Status();
}

Status distinct_names(const SampleTable &t, const std::string &source) {
  std::unordered_map<std::string, int> seen;
  for (int v = 0; v < (int)t.names.size(); v++) {
    auto ins = seen.emplace(t.names[v], v);
    if (!ins.second)
      return input_error(CheckSite::none, source, 1, "columns %d and %d are both named %s",
                         ins.first->second + 1, v + 1, quote_name(t.names[v]).c_str());
  }
  return Status();
}

HeldoutScorer::HeldoutScorer(const Model &m, const std::vector<std::vector<double>> &train,
                             const std::vector<std::vector<double>> &test) {
  tables_.resize(m.cpts.size());
  for (size_t i = 0; i < m.cpts.size(); i++) {
    const Cpt &c = m.cpts[i];
    const int r = m.ncat(c.var);
    const int64_t q = parent_configs(m, c);
    Table &t = tables_[i];
    t.r = r;
    t.q = (double)q;
    for (int64_t row = 0; row < q; row++) {
      bool any = false;
      for (int x = 0; x < r && !any; x++) any = test[i][row * r + x] > 0;
      if (!any) continue;
      double total = 0;
      for (int x = 0; x < r; x++) total += train[i][row * r + x];
      for (int x = 0; x < r; x++)
        if (test[i][row * r + x] > 0)
          t.cells.push_back({test[i][row * r + x], train[i][row * r + x], total});
    }
  }
}

double HeldoutScorer::log_likelihood(const Estimator &e) const {
  double sum = 0;
  for (const Table &t : tables_) {
    const double a = e.kind == Estimator::lidstone ? e.alpha
                     : e.kind == Estimator::bdeu   ? e.ess / (t.q * t.r)
                                                   : 0;
    for (const Cell &c : t.cells) {
      const double p = e.kind == Estimator::ml ? (c.train_row > 0 ? c.train / c.train_row : 1 / t.r)
                                               : (c.train + a) / (c.train_row + a * t.r);
      sum += c.test * log(p);
    }
  }
  return sum;
}
