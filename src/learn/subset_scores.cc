#include "learn/subset_scores.h"

#include <math.h>

#include <algorithm>

SubsetScores::SubsetScores(const SampleTable &t, const RowSet &rows,
                           const std::vector<ScoreForm> &forms)
    : t_(t), rows_(rows), n_(rows.empty() ? t.n : (int64_t)rows.size()), forms_(forms) {}

double SubsetScores::f(int which, const IntVec &s) {
  if (s.empty()) return 0.0;
  return values(s)[which];
}

const std::vector<double> &SubsetScores::values(const IntVec &s) {
  return memo_.get(s, [&](std::vector<double> &out) { compute(s, out); });
}

void SubsetScores::compute(const IntVec &s, std::vector<double> &out) {
  const double cells = cells_of(t_, s.data(), (int)s.size());
  const bool exact = joint_keys(t_, s, rows_.empty() ? nullptr : rows_.data(), n_, keys_);
  profile_.clear();
  if (exact && cells <= (double)std::max<int64_t>(4 * n_, 1 << 16)) {
    cells_.assign((size_t)cells, 0);
    for (int64_t i = 0; i < n_; i++) cells_[keys_[i]]++;
    for (uint32_t c : cells_)
      if (c) profile_.add(c);
  } else {
    std::sort(keys_.begin(), keys_.end());
    for (int64_t i = 0; i < n_;) {
      int64_t j = i + 1;
      while (j < n_ && keys_[j] == keys_[i]) j++;
      profile_.add((uint64_t)(j - i));
      i = j;
    }
  }
  scores_of_profile(forms_, profile_, n_, cells, out);
}

void scores_of_profile(const std::vector<ScoreForm> &forms, CountProfile &profile, int64_t rows,
                       double cells, std::vector<double> &out) {
  const double n = (double)rows;
  out.assign(forms.size(), 0.0);
  double h_ml = -1;
  for (size_t w = 0; w < forms.size(); w++) {
    const ScoreForm &sp = forms[w];
    if (sp.kind == ScoreForm::bdeu) {
      CellStatistic st;
      st.kind = CellStatistic::bdeu_marginal;
      st.a = sp.ess;
      out[w] = cell_statistic(st, profile, rows, cells);
      continue;
    }
    double h;
    if (sp.smoothing == ScoreForm::none) {
      if (h_ml < 0) {
        double sum = 0;
        profile.for_each(
            [&](uint64_t c, uint64_t k) { sum += (double)k * (double)c * log((double)c); });
        h_ml = profile.cells() <= 1 ? 0.0 : log(n) - sum / n;
      }
      h = h_ml;
    } else {
      CellStatistic st;
      st.kind = sp.smoothing == ScoreForm::lidstone ? CellStatistic::lidstone_entropy
                                                    : CellStatistic::bdeu_entropy;
      st.a = sp.smoothing == ScoreForm::lidstone ? sp.alpha : sp.ess;
      h = cell_statistic(st, profile, rows, cells);
    }
    out[w] = sp.kind == ScoreForm::ll ? -h : -n * h - 0.5 * log(n) * (cells - 1);
  }
}
