#include "model/fit.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <unordered_map>

#include "base/alloc.h"
#include "base/category_index.h"
#include "base/error.h"
#include "base/input.h"
#include "base/text.h"
#include "formats/columns.h"
#include "formats/samples.h"

void model_structure(int nv, int k, const std::vector<IntVec> &hyperedges,
                     const std::vector<int> &jt_order, const std::vector<int> &jt_parent,
                     Model &m) {
  m.k = k;
  m.hyperedges = hyperedges;
  m.jt_order = jt_order;
  m.jt_parent = jt_parent;
  m.cpts.clear();
  std::vector<bool> placed(nv, false);
  for (int e : jt_order) {
    const IntVec &h = hyperedges[e];
    IntVec given;
    if (jt_parent[e] >= 0) {
      const IntVec &p = hyperedges[jt_parent[e]];
      std::set_intersection(h.begin(), h.end(), p.begin(), p.end(), std::back_inserter(given));
    }
    for (int v : h) {
      if (std::binary_search(given.begin(), given.end(), v)) continue;
      if (placed[v]) continue;  // held by an earlier part of a forest: not new here
      Cpt c;
      c.var = v;
      c.parents = given;
      m.cpts.push_back(c);
      placed[v] = true;
      given.insert(std::upper_bound(given.begin(), given.end(), v), v);
    }
  }
  for (int v = 0; v < nv; v++)
    if (!placed[v]) {
      Cpt c;
      c.var = v;
      m.cpts.push_back(c);
    }
}

void estimate_table(const Model &m, Cpt &t, const double *n, double *bdeu_score) {
  const int r = m.ncat(t.var);
  const int64_t q = parent_configs(m, t);
  // The pseudo-count of every cell: Lidstone's alpha, or BDeu's share of
  // the equivalent sample size.
  const double a = m.estimator.kind == Estimator::lidstone ? m.estimator.alpha
                   : m.estimator.kind == Estimator::bdeu   ? m.estimator.ess / ((double)q * r)
                                                           : 0;
  t.p.assign(q * r, 0.0);
  const bool bdeu = bdeu_score && m.estimator.kind == Estimator::bdeu;
  const double aj = bdeu ? m.estimator.ess / (double)q : 0, la = bdeu ? lgamma(a) : 0,
               laj = bdeu ? lgamma(aj) : 0;
  for (int64_t row = 0; row < q; row++) {
    double total = 0;
    for (int x = 0; x < r; x++) total += n[row * r + x];
    if (bdeu && total > 0) {
      double s = laj - lgamma(aj + total);
      for (int x = 0; x < r; x++)
        if (n[row * r + x] > 0) s += lgamma(a + n[row * r + x]) - la;
      *bdeu_score += s;
    }
    double *p = &t.p[row * r];
    const double *cnt = &n[row * r];
    if (m.estimator.kind == Estimator::ml) {
      for (int x = 0; x < r; x++) p[x] = total > 0 ? cnt[x] / total : 1.0 / r;
    } else {
      for (int x = 0; x < r; x++) p[x] = (cnt[x] + a) / (total + a * r);
    }
  }
}

std::vector<int> category_order(const std::vector<std::string> &cats) {
  const int n = (int)cats.size();
  std::vector<double> value(n);
  bool numeric = true;
  for (int i = 0; i < n && numeric; i++) {
    const std::string &s = cats[i];
    numeric = is_decimal_number(s);
    if (numeric) value[i] = strtod(s.c_str(), nullptr);
  }
  std::vector<int> by(n);
  std::iota(by.begin(), by.end(), 0);
  std::sort(by.begin(), by.end(), [&](int a, int b) {
    if (numeric && value[a] != value[b]) return value[a] < value[b];
    return cats[a] < cats[b];
  });
  std::vector<int> pos(n);
  for (int i = 0; i < n; i++) pos[by[i]] = i;
  return pos;
}

namespace {

// The joint counts of a set of variables, in a dense array in mixed radix:
// variable i of vars has room for cap[vars[i]] categories, the last
// variable varies fastest.
struct Counter {
  IntVec vars;
  std::vector<size_t> stride;
  std::vector<uint64_t> cnt;
};

// Cell numbers are held at or below kHuge, so that a sum of two cannot
// overflow: a product past it is as refused as any.
const int64_t kHuge = (int64_t)1 << 61;
int64_t sat_mul(int64_t a, int64_t b) { return b > 0 && a > kHuge / b ? kHuge : a * b; }
int64_t sat_add(int64_t a, int64_t b) { return a + b > kHuge ? kHuge : a + b; }

// Visits the cells of a counter laid out with extents ext (vars' order),
// calling f(cell, digits) with each cell's digits, the last one fastest.
template <class F>
void for_each_cell(const std::vector<uint32_t> &ext, size_t cells, F f) {
  std::vector<uint32_t> d(ext.size(), 0);
  for (size_t cell = 0; cell < cells; cell++) {
    f(cell, d);
    for (int a = (int)d.size() - 1; a >= 0; a--) {
      if (++d[a] < ext[a]) break;
      d[a] = 0;
    }
  }
}

struct Counts {
  // cap[v]: the categories of v that the counters have room for. Exact up
  // to 16 categories (one more at a time: most columns have few, and the
  // arrays are then exactly the tables' size), then half as many again
  // each time, so that a column of many categories is laid out again only a
  // few dozen times.
  std::vector<uint32_t> cap;
  std::vector<Counter> counters;
  std::vector<std::vector<int>> of_var;  // the counters that hold each variable

  std::vector<uint32_t> extents(const Counter &c) const {
    std::vector<uint32_t> e;
    for (int v : c.vars) e.push_back(cap[v]);
    return e;
  }
  // The cells of c with the current room (at most kHuge).
  int64_t cells(const Counter &c) const {
    int64_t n = 1;
    for (int v : c.vars) n = sat_mul(n, cap[v]);
    return n;
  }
  void layout(Counter &c) {
    c.stride.assign(c.vars.size(), 0);
    size_t s = 1;
    for (int i = (int)c.vars.size() - 1; i >= 0; i--) {
      c.stride[i] = s;
      s *= cap[c.vars[i]];
    }
  }
  // The cells of all counters as they are laid out.
  int64_t total = 0;
  // The cells all counters would have with room for n categories of v.
  int64_t total_with(int v, uint32_t n) {
    const uint32_t old_cap = cap[v];
    cap[v] = n;
    int64_t after = total;
    for (int ci : of_var[v])
      after = sat_add(after - (int64_t)counters[ci].cnt.size(), cells(counters[ci]));
    cap[v] = old_cap;
    return after;
  }
  // Lays counter c out again for the room in cap, from the room old_cap
  // (by variable) it had.
  void relayout(Counter &c, const std::vector<uint32_t> &old_cap) {
    Counter old = std::move(c);
    c.vars = old.vars;
    layout(c);
    AllocScope scope("the count tables");
    c.cnt.assign((size_t)cells(c), 0);
    std::vector<uint32_t> old_ext;
    for (int u : c.vars) old_ext.push_back(old_cap[u]);
    for_each_cell(old_ext, old.cnt.size(), [&](size_t cell, const std::vector<uint32_t> &d) {
      if (!old.cnt[cell]) return;
      size_t j = 0;
      for (size_t a = 0; a < d.size(); a++) j += d[a] * c.stride[a];
      c.cnt[j] = old.cnt[cell];
    });
  }
  // Makes room for the new category of v (seen: the categories of each
  // variable, v's new one included) in every counter that holds it: room
  // for half as many again, or where that would pass max_cells for one
  // more; where even that would (the room of other columns kept for
  // categories to come), every counter is laid out again with room for
  // exactly the categories seen, which is within the limit when the model
  // is. So the counters never hold more than max_cells.
  void widen(int v, const std::vector<int64_t> &seen, int64_t max_cells) {
    const uint32_t old_cap = cap[v];
    uint32_t new_cap = old_cap < 16 ? old_cap + 1 : old_cap + old_cap / 2;
    if (total_with(v, new_cap) > max_cells) new_cap = old_cap + 1;
    if (total_with(v, new_cap) <= max_cells) {
      const std::vector<uint32_t> before = cap;
      total = total_with(v, new_cap);
      cap[v] = new_cap;
      for (int ci : of_var[v]) relayout(counters[ci], before);
      return;
    }
    const std::vector<uint32_t> before = cap;
    for (size_t u = 0; u < cap.size(); u++) cap[u] = (uint32_t)std::max<int64_t>(seen[u], 1);
    total = 0;
    for (Counter &c : counters) {
      relayout(c, before);
      total = sat_add(total, (int64_t)c.cnt.size());
    }
  }
};

// The cells of sets of variables at the categories seen so far, kept up
// to date as categories come: the probabilities of the tables (each set a
// table's family), or the counts of the hyperedges at exactly the
// categories seen (each set a counter's variables).
struct Sizes {
  std::vector<IntVec> family;            // the variables of each set
  std::vector<std::vector<int>> of_var;  // the sets that hold each variable
  std::vector<int64_t> size;             // by set
  int64_t total = 0;

  Sizes() = default;
  Sizes(int nv, std::vector<IntVec> sets) : family(std::move(sets)) {
    of_var.resize(nv);
    for (size_t t = 0; t < family.size(); t++)
      for (int v : family[t]) of_var[v].push_back((int)t);
    size.assign(family.size(), 0);  // no category yet
  }
  // After a new category of v (seen: the categories of each variable).
  void grow(int v, const std::vector<int64_t> &seen) {
    for (int t : of_var[v]) {
      int64_t n = 1;
      for (int u : family[t]) n = sat_mul(n, seen[u]);
      total = sat_add(total - size[t], n);
      size[t] = n;
    }
  }
};

// A model file writes a probability in at most about 22 bytes ("0.0123456790123456789"
// and ", "): the size of the file is this at the most.
std::string file_size_text(int64_t probabilities) {
  const double bytes = 22.0 * (double)probabilities;
  if (bytes >= 1e9) return strf("%.1f GB", bytes / 1e9);
  if (bytes >= 1e6) return strf("%.0f MB", bytes / 1e6);
  return strf("%.0f KB", std::max(1.0, bytes / 1e3));
}

// The refusal of a model past the limit: how large it would be, its
// largest table, and what to do.
Error too_large(const Sizes &tables, const Sizes &counts, const std::vector<int64_t> &seen,
                int64_t limit) {
  int big = 0;
  for (size_t t = 1; t < tables.size.size(); t++)
    if (tables.size[t] > tables.size[big]) big = (int)t;
  // Its columns of more than one category (the others do not add to it),
  // the first few of them.
  const int kShown = 6;
  std::string cats, cols;
  int varying = 0;
  for (int v : tables.family[big]) {
    if (seen[v] < 2) continue;
    if (varying++ == kShown) {
      cats += " x ...";
      cols += ", ...";
    }
    if (varying > kShown) continue;
    cats += (cats.empty() ? "" : " x ") + std::to_string(seen[v]);
    cols += (cols.empty() ? "" : ", ") + std::to_string(v + 1);
  }
  if (varying > kShown) cols += strf("; %d in all", varying);
  if (cats.empty()) cats = "1", cols = std::to_string(tables.family[big].back() + 1);
  auto number = [](int64_t n) { return n >= kHuge ? std::string("over 2^61") : std::to_string(n); };
  return input_error(CheckSite::none, "", 0,
                     "the model would take at least %s cells, more than --max-cells %lld: "
                     "counts of %s cells and tables of %s probabilities (a model file of about "
                     "%s); its largest table has %s categories (columns %s) so far; lower k, or "
                     "raise --max-cells",
                     number(sat_add(counts.total, tables.total)).c_str(), (long long)limit,
                     number(counts.total).c_str(), number(tables.total).c_str(),
                     file_size_text(tables.total).c_str(), cats.c_str(), cols.c_str());
}

// The counts of each column's categories, by code (the order of first
// appearance, so code 0 is the first row's), from the smallest counter
// that holds the column.
std::vector<std::vector<uint64_t>> column_counts(const Counts &counts,
                                                 const std::vector<ColumnCodes> &columns) {
  std::vector<std::vector<uint64_t>> out(columns.size());
  for (int v = 0; v < (int)columns.size(); v++) {
    int best = -1;
    for (int ci : counts.of_var[v])
      if (best < 0 || counts.counters[ci].cnt.size() < counts.counters[best].cnt.size()) best = ci;
    const Counter &c = counts.counters[best];
    const size_t pos = std::find(c.vars.begin(), c.vars.end(), v) - c.vars.begin();
    std::vector<uint64_t> n(counts.cap[v], 0);
    for_each_cell(counts.extents(c), c.cnt.size(),
                  [&](size_t cell, const std::vector<uint32_t> &d) { n[d[pos]] += c.cnt[cell]; });
    n.resize(columns[v].index.size());
    out[v] = std::move(n);
  }
  return out;
}

// The counters of a model's fit, one per hyperedge and one per variable
// that none holds, each laid out for one category of each variable, and the
// counter that holds each table's family.
void lay_out(const Model &m, int nv, Counts &counts, std::vector<int> &home_counter) {
  std::vector<int> edge_counter(m.hyperedges.size(), -1);
  std::vector<bool> held(nv, false);
  for (size_t e = 0; e < m.hyperedges.size(); e++) {
    edge_counter[e] = (int)counts.counters.size();
    counts.counters.push_back(Counter{m.hyperedges[e], {}, {}});
    for (int v : m.hyperedges[e]) held[v] = true;
  }
  for (int v = 0; v < nv; v++)
    if (!held[v]) counts.counters.push_back(Counter{IntVec{v}, {}, {}});
  for (int ci = 0; ci < (int)counts.counters.size(); ci++) {
    for (int v : counts.counters[ci].vars) counts.of_var[v].push_back(ci);
  }
  std::vector<int> home = home_hyperedges(m);
  for (int i = 0; i < nv; i++) {
    if (home[i] >= 0) {
      home_counter[i] = edge_counter[home[i]];
    } else {
      for (int ci : counts.of_var[m.cpts[i].var])
        if (counts.counters[ci].vars.size() == 1) home_counter[i] = ci;
    }
  }
  for (Counter &c : counts.counters) {
    counts.layout(c);
    c.cnt.assign(1, 0);  // one category of each variable so far
  }
  counts.total = (int64_t)counts.counters.size();
}

// fit_tables, for a model of nv variables whose structure, if given, is laid
// out only once the data's first line has shown nv columns (else m holds
// it already). Everything sized by nv waits for that line too: a hyperforest's
// header may claim any number of vertices in no hyperedge, and what a fit
// holds is sized by what was read.
Status fit(const std::string &data_name, bool header, int nv,
           const std::function<void()> &structure, Model &m, const FitLimits &limits,
           FitReport *report) {
  const std::string source = source_name(data_name);

  // One counter per hyperedge, one per vertex that none holds.
  Counts counts;
  std::vector<int> home_counter;  // by table index
  std::vector<int64_t> seen;
  Sizes tables, exact_counts;
  std::vector<ColumnCodes> columns;
  // The rows are counted in batches: the codes of kBatch rows, column by
  // column, then each counter over the whole batch, so that a counter's
  // layout stays in registers and its array in cache.
  const int kBatch = 512;
  std::vector<uint32_t> batch;
  auto prepare = [&] {
    if (structure) structure();
    ENSURE(CheckSite::none, (int)m.cpts.size() == nv);
    counts.cap.assign(nv, 1);
    counts.of_var.resize(nv);
    home_counter.assign(nv, -1);
    lay_out(m, nv, counts, home_counter);
    // The model's size at the categories seen: the probabilities of its
    // tables and the counts of its counters, without the room they keep.
    seen.assign(nv, 0);
    tables = Sizes(nv, [&] {
      std::vector<IntVec> f;
      for (const Cpt &c : m.cpts) {
        f.push_back(c.parents);
        f.back().push_back(c.var);
      }
      return f;
    }());
    exact_counts = Sizes(nv, [&] {
      std::vector<IntVec> f;
      for (const Counter &c : counts.counters) f.push_back(c.vars);
      return f;
    }());
    columns = std::vector<ColumnCodes>(nv);
    batch.assign((size_t)nv * kBatch, 0);
  };
  StreamedSamples got;
  bool prepared = false;
  auto width = [&](int64_t n) -> Status {
    if (n != nv)
      return input_error(CheckSite::none, source, 0, "%lld columns, but the htree has %d vertices",
                         (long long)n, nv);
    if (!prepared) prepare();
    prepared = true;
    return Status();
  };
  int in_batch = 0;
  auto count_batch = [&] {
    for (Counter &c : counts.counters) {
      uint64_t *cnt = c.cnt.data();
      const int nvars = (int)c.vars.size();
      if (nvars == 1) {
        const uint32_t *x = &batch[(size_t)c.vars[0] * kBatch];
        for (int r = 0; r < in_batch; r++) cnt[x[r]]++;
        continue;
      }
      const uint32_t *col[8];
      size_t st[8];
      if (nvars <= 8) {
        for (int a = 0; a < nvars; a++)
          col[a] = &batch[(size_t)c.vars[a] * kBatch], st[a] = c.stride[a];
        for (int r = 0; r < in_batch; r++) {
          size_t j = 0;
          for (int a = 0; a < nvars; a++) j += col[a][r] * st[a];
          cnt[j]++;
        }
        continue;
      }
      for (int r = 0; r < in_batch; r++) {
        size_t j = 0;
        for (int a = 0; a < nvars; a++) j += batch[(size_t)c.vars[a] * kBatch + r] * c.stride[a];
        cnt[j]++;
      }
    }
    in_batch = 0;
  };
  auto row = [&](const std::string_view *values, int64_t line) -> Status {
    for (int v = 0; v < nv; v++) {
      uint32_t c = columns[v].code(values[v]);
      if (c >= seen[v]) {
        // A new category (codes come in order): the sets that hold v grow.
        seen[v]++;
        tables.grow(v, seen);
        exact_counts.grow(v, seen);
        if (sat_add(tables.total, exact_counts.total) > limits.max_cells) {
          Error e = too_large(tables, exact_counts, seen, limits.max_cells);
          e.source = source;
          e.line = line;
          return e;
        }
        if (c >= counts.cap[v]) counts.widen(v, seen, limits.max_cells);
      }
      batch[(size_t)v * kBatch + in_batch] = c;
    }
    if (++in_batch == kBatch) count_batch();
    return Status();
  };
  TRY(stream_samples(data_name, header, width, row, got));
  count_batch();
  if (report && !header)
    report->first_row_looks_like_names =
        first_row_looks_like_names(column_counts(counts, columns), got.rows);

  // Names and categories, the categories sorted.
  m.names = header ? got.names : default_names(nv);
  {
    std::unordered_map<std::string, int> seen;
    for (int v = 0; v < nv; v++) {
      auto ins = seen.emplace(m.names[v], v);
      if (!ins.second)
        return input_error(CheckSite::none, source, 1, "columns %d and %d are both named %s",
                           ins.first->second + 1, v + 1, quote_name(m.names[v]).c_str());
    }
  }
  m.categories.assign(nv, {});
  std::vector<std::vector<int>> rank(nv);
  for (int v = 0; v < nv; v++) {
    std::vector<std::string> cats;
    for (uint32_t c = 0; c < columns[v].index.size(); c++)
      cats.emplace_back(columns[v].index.text(c));
    rank[v] = category_order(cats);
    m.categories[v].resize(cats.size());
    for (size_t c = 0; c < cats.size(); c++) m.categories[v][rank[v][c]] = std::move(cats[c]);
  }
  m.rows = got.rows;

  // Each table: the counts of its family, summed from its counter, then the
  // estimate of every row.
  for (int i = 0; i < nv; i++) {
    Cpt &t = m.cpts[i];
    const Counter &c = counts.counters[home_counter[i]];
    const int r = m.ncat(t.var);
    // No larger than its counter's array, which holds its family.
    const int64_t q = parent_configs(m, t);
    AllocScope scope("the tables");
    std::vector<double> n(q * r, 0.0);
    // Where each of the counter's variables goes in the family's index.
    const int nvars = (int)c.vars.size();
    std::vector<int64_t> stride(nvars, 0);
    {
      int64_t s = r;
      for (int a = (int)t.parents.size() - 1; a >= 0; a--) {
        int pos = (int)(std::find(c.vars.begin(), c.vars.end(), t.parents[a]) - c.vars.begin());
        stride[pos] = s;
        s *= m.ncat(t.parents[a]);
      }
      stride[std::find(c.vars.begin(), c.vars.end(), t.var) - c.vars.begin()] = 1;
    }
    for_each_cell(counts.extents(c), c.cnt.size(),
                  [&](size_t cell, const std::vector<uint32_t> &d) {
                    if (!c.cnt[cell]) return;
                    int64_t j = 0;
                    for (int a = 0; a < nvars; a++) j += stride[a] * rank[c.vars[a]][d[a]];
                    n[j] += (double)c.cnt[cell];
                  });
    estimate_table(m, t, n.data(), report ? &report->bdeu_score : nullptr);
  }
  return Status();
}

}  // namespace

Status fit_tables(const std::string &data_name, bool header, Model &m, const FitLimits &limits,
                  FitReport *report) {
  return fit(data_name, header, (int)m.cpts.size(), nullptr, m, limits, report);
}

Status fit_model(const std::string &data_name, bool header, int nv, int k,
                 const std::vector<IntVec> &hyperedges, const std::vector<int> &jt_order,
                 const std::vector<int> &jt_parent, Model &m, const FitLimits &limits,
                 FitReport *report) {
  auto structure = [&] { model_structure(nv, k, hyperedges, jt_order, jt_parent, m); };
  return fit(data_name, header, nv, structure, m, limits, report);
}
