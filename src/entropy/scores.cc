#include "entropy/scores.h"

#include <math.h>

const char *score_name(ScoreSpec::Kind kind) {
  switch (kind) {
    case ScoreSpec::ll: return "ll";
    case ScoreSpec::bic: return "bic";
    default: return "bdeu";
  }
}

int request_statistic(const ScoreSpec &spec, CountConfig &cfg) {
  CellStatistic st;
  if (spec.kind == ScoreSpec::bdeu) {
    st.kind = CellStatistic::bdeu_marginal;
    st.a = spec.ess;
  } else if (spec.smoothing == ScoreSpec::lidstone) {
    st.kind = CellStatistic::lidstone_entropy;
    st.a = spec.alpha;
  } else if (spec.smoothing == ScoreSpec::bdeu_smoothing) {
    st.kind = CellStatistic::bdeu_entropy;
    st.a = spec.ess;
  } else {
    return -1;
  }
  for (size_t i = 0; i < cfg.statistics.size(); i++)
    if (cfg.statistics[i].kind == st.kind && cfg.statistics[i].a == st.a) return (int)i;
  cfg.statistics.push_back(st);
  return (int)cfg.statistics.size() - 1;
}

std::vector<double> clique_scores(const ScoreSpec &spec, const SampleTable &t,
                                  const SubsetRanks &idx, const SubsetStatistics &stats, int stat) {
  const int64_t count = idx.count();
  std::vector<double> f(count, 0.0);
  if (spec.kind == ScoreSpec::bdeu) {
    f = stats.extra[stat];
    f[0] = 0.0;
    return f;
  }
  const std::vector<double> &h = stat >= 0 ? stats.extra[stat] : stats.h;
  if (spec.kind == ScoreSpec::ll) {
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
