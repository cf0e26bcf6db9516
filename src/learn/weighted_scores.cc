#include "learn/weighted_scores.h"

#include <math.h>

#include <algorithm>
#include <numeric>

#include "base/alloc.h"
#include "entropy/entropy.h"
#include "model/table_fit.h"

WeightedSubsetScores::WeightedSubsetScores(const SampleTable &t, const std::vector<double> &weights,
                                           const std::vector<ScoreForm> &forms)
    : t_(t), w_(weights), forms_(forms) {
  for (int64_t i = 0; i < t.n; i++) n_ += weights[i];
}

double WeightedSubsetScores::f(int which, const IntVec &s) {
  if (s.empty()) return 0.0;
  return values(s)[which];
}

const std::vector<double> &WeightedSubsetScores::values(const IntVec &s) {
  return memo_.get(s, [&](std::vector<double> &out) { compute(s, out); });
}

void WeightedSubsetScores::compute(const IntVec &s, std::vector<double> &out) {
  // The cells' weights are summed in the order of the rows, so that they
  // depend on nothing else.
  const int64_t n = t_.n;
  const double cells = cells_of(t_, s.data(), (int)s.size());
  const bool exact = joint_keys(t_, s, nullptr, n, keys_);
  counts_.clear();
  if (exact && cells <= (double)std::max<int64_t>(4 * n, 1 << 16)) {
    // A cell that a row falls in counts even when its weights sum to 0.
    dense_.assign((size_t)cells, -1.0);
    for (int64_t r = 0; r < n; r++) {
      double &c = dense_[keys_[r]];
      c = c < 0 ? w_[r] : c + w_[r];
    }
    for (double c : dense_)
      if (c >= 0) counts_.push_back(c);
  } else {
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0u);
    std::stable_sort(order_.begin(), order_.end(),
                     [&](uint32_t a, uint32_t b) { return keys_[a] < keys_[b]; });
    for (int64_t i = 0; i < n;) {
      double c = 0;
      int64_t j = i;
      for (; j < n && keys_[order_[j]] == keys_[order_[i]]; j++) c += w_[order_[j]];
      counts_.push_back(c);
      i = j;
    }
  }
  out.assign(forms_.size(), 0.0);
  for (size_t w = 0; w < forms_.size(); w++)
    out[w] = weighted_statistic(forms_[w], counts_, n_, cells);
}

double weighted_statistic(const ScoreForm &form, const std::vector<double> &counts, double n,
                          double cells) {
  if (form.kind == ScoreForm::bdeu) {
    const double a = form.ess / cells, la = lgamma(a);
    double sum = lgamma(form.ess) - lgamma(form.ess + n);
    for (double c : counts) sum += lgamma(a + c) - la;
    return sum;
  }
  // No weight at all: nothing to score.
  if (!(n > 0)) return 0.0;
  double h = 0;
  if (cells > 1) {
    if (form.smoothing == ScoreForm::none) {
      double sum = 0;
      for (double c : counts)
        if (c > 0) sum += c * log(c);
      h = log(n) - sum / n;
    } else {
      const double a = form.smoothing == ScoreForm::lidstone ? form.alpha : form.ess / cells;
      const double total = n + a * cells;
      double sum = 0;  // (c + a) log (c + a) over the cells
      for (double c : counts) sum += (c + a) * log(c + a);
      const double empty = cells - (double)counts.size();
      if (empty > 0) sum += empty * a * log(a);
      h = log(total) - sum / total;
    }
  }
  return form.kind == ScoreForm::ll ? -h : -n * h - 0.5 * log(n) * (cells - 1);
}

std::vector<std::vector<double>> weighted_family_counts(
    const SampleTable &t, const Model &m, const std::vector<std::vector<int>> &code_rank,
    const std::vector<double> &weights) {
  return family_counts(t, m, code_rank, RowSet(), &weights);
}

void row_log_likelihoods(const SampleTable &t, const Model &m,
                         const std::vector<std::vector<int>> &code_rank, int64_t begin, int64_t end,
                         double *out) {
  for (int64_t r = begin; r < end; r++) out[r - begin] = 0;
  for (const Cpt &c : m.cpts) {
    const std::vector<int64_t> s = table_strides(m, c);
    const CodeColumn &x = t.codes[c.var];
    const std::vector<int> &rx = code_rank[c.var];
    std::vector<double> logp(c.p.size());
    for (size_t j = 0; j < c.p.size(); j++) logp[j] = log(c.p[j]);
    for (int64_t r = begin; r < end; r++) {
      int64_t j = rx[x[r]];
      for (size_t a = 0; a < c.parents.size(); a++)
        j += s[a] * code_rank[c.parents[a]][t.codes[c.parents[a]][r]];
      out[r - begin] += logp[j];
    }
  }
}
