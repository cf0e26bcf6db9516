#include "entropy/scores.h"

#include <math.h>

const char *score_name(ScoreForm::Kind kind) {
  switch (kind) {
    case ScoreForm::ll: return "ll";
    case ScoreForm::bic: return "bic";
    default: return "bdeu";
  }
}

int request_statistic(const ScoreForm &form, CountConfig &cfg) {
  CellStatistic st;
  if (form.kind == ScoreForm::bdeu) {
    st.kind = CellStatistic::bdeu_marginal;
    st.a = form.ess;
  } else if (form.smoothing == ScoreForm::lidstone) {
    st.kind = CellStatistic::lidstone_entropy;
    st.a = form.alpha;
  } else if (form.smoothing == ScoreForm::bdeu_smoothing) {
    st.kind = CellStatistic::bdeu_entropy;
    st.a = form.ess;
  } else {
    return -1;
  }
  for (size_t i = 0; i < cfg.statistics.size(); i++)
    if (cfg.statistics[i].kind == st.kind && cfg.statistics[i].a == st.a) return (int)i;
  cfg.statistics.push_back(st);
  return (int)cfg.statistics.size() - 1;
}

std::vector<double> clique_scores(const ScoreForm &form, const SampleTable &t,
                                  const SubsetRanks &idx, const SubsetStatistics &stats, int stat) {
  const int64_t count = idx.count();
  std::vector<double> f(count, 0.0);
  if (form.kind == ScoreForm::bdeu) {
    f = stats.extra[stat];
    f[0] = 0.0;
    return f;
  }
  const std::vector<double> &h = stat >= 0 ? stats.extra[stat] : stats.h;
  if (form.kind == ScoreForm::ll) {
    for (int64_t r = 0; r < count; r++) f[r] = -h[r];
    return f;
  }
  // bic: -n H(S) - (cells(S) - 1) log(n) / 2; the free parameters of a
  // decomposable model are the cells of its cliques less those of its
  // separators, each less one.
  const double n = (double)t.n, half_log_n = 0.5 * log(n);
  std::vector<int> v(idx.max_size() + 1);
  for (int64_t r = 1; r < count; r++) {
    const int s = idx.unrank(r, v.data());
    f[r] = -n * h[r] - half_log_n * (cells_of(t, v.data(), s) - 1);
  }
  return f;
}
