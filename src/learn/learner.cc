#include "learn/learner.h"

#include <math.h>

#include <algorithm>
#include <chrono>

#include "base/alloc.h"
#include "base/numbers.h"
#include "entropy/entropy.h"
#include "formats/whgraph_file.h"
#include "greedy/greedy.h"
#include "hypertree/junction_tree.h"
#include "hypertree/true_weight.h"
#include "learn/table_fit.h"
#include "learn/thin.h"
#include "search/improve.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

uint64_t splitmix64(uint64_t &x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The table of some rows of t: their codes, with t's categories.
SampleTable rows_table(const SampleTable &t, const RowSet &rows) {
  AllocScope scope("the table of a fold");
  SampleTable s;
  s.comma = t.comma;
  s.names = t.names;
  s.nv = t.nv;
  s.n = (int64_t)rows.size();
  s.ncat = t.ncat;
  s.categories = t.categories;
  s.codes.resize(t.nv);
  for (int v = 0; v < t.nv; v++) {
    for (uint32_t i : rows) s.codes[v].push(t.codes[v][i]);
    s.codes[v].shrink();
  }
  return s;
}

}  // namespace

std::vector<std::vector<double>> structure_scores(const SampleTable &t, const SubsetRanks &idx,
                                                  const std::vector<StructureWay> &ways,
                                                  int threads) {
  CountConfig cfg;
  cfg.threads = threads;
  std::vector<int> stat(ways.size());
  for (size_t i = 0; i < ways.size(); i++) stat[i] = request_statistic(ways[i].spec, cfg);
  SubsetStatistics stats = subset_statistics(t, idx, cfg);
  std::vector<std::vector<double>> f;
  for (size_t i = 0; i < ways.size(); i++)
    f.push_back(clique_scores(ways[i].spec, t, idx, stats, stat[i]));
  return f;
}

namespace {

// The structure for the scores f of subsets of at most k+1 columns.
Status structure_of(int nv, int k, const SubsetRanks &idx, const std::vector<double> &f,
                    const StructureWay &way, const LearnOptions &o, double seconds, Whgraph &g,
                    std::vector<IntVec> &edges) {
  TRY(whgraph_from_weights(
      nv, k, [&](const int *v, int s) { return moebius_of(idx, f, v, s); }, "the weights", g));
  {
    GreedyBuilder b(g);
    TRY(b.fill_queue());
    TRY(b.run());
    edges = b.hypertree();
  }
  if (!o.improve) return Status();
  // At k = 1 the greedy tree is a maximum-weight spanning tree: nothing to
  // search.
  if (k >= 2 && nv > k + 1) {
    JunctionTree jt;
    Cycle cycle;
    ENSURE(CheckSite::none, build_junction_tree(nv, edges, jt, cycle));
    KTree kt;
    ktree_from_parents(nv, k, edges, jt.parent, kt);
    const double start = true_weight(g, edges);
    ImproveOptions io;
    io.threads = o.threads;
    io.time_limit = seconds > 0 ? seconds : 0;
    improve(g, kt, start, io);
    if (true_weight(g, kt.edges) > start) edges = sorted_edges(kt);
  }
  if (way.thin) {
    double scale = 1;
    for (int v = 0; v < nv; v++) scale += fabs(f[1 + v]);
    int deleted = 0;
    std::vector<IntVec> thinned = thin_hyperforest(
        nv, edges, [&](const IntVec &s) { return f[idx.rank(s)]; }, 1e-12 * scale, deleted);
    if (deleted > 0) edges = thinned;
  }
  return Status();
}

// The structure of the best score among those of widths 1 to k (each a
// hyperforest of width k too): thinning starts from a full k-tree and can
// stop short of what a narrower start reaches, and a penalised score must
// never fall as k grows. g: the weights at width k.
Status best_structure(int nv, int k, const SubsetRanks &idx, const std::vector<double> &f,
                      const StructureWay &way, const LearnOptions &o, double seconds, Whgraph &g,
                      std::vector<IntVec> &edges) {
  TRY(structure_of(nv, k, idx, f, way, o, seconds, g, edges));
  if (!way.thin) return Status();
  double best = true_weight(g, edges);
  for (int j = 1; j < k; j++) {
    Whgraph gj;
    std::vector<IntVec> ej;
    TRY(structure_of(nv, j, idx, f, way, o, seconds, gj, ej));
    const double w = true_weight(g, ej);
    if (w > best) {
      best = w;
      edges = ej;
    }
  }
  return Status();
}

ScoreSpec smoothed(ScoreSpec::Kind kind, const Estimator &e) {
  ScoreSpec s;
  s.kind = kind;
  if (e.kind == Estimator::lidstone) {
    s.smoothing = ScoreSpec::lidstone;
    s.alpha = e.alpha;
  } else if (e.kind == Estimator::bdeu) {
    s.smoothing = ScoreSpec::bdeu_smoothing;
    s.ess = e.ess;
  }
  return s;
}

// The ways of choosing a structure at width k, and the estimates of the
// tables each is tried with.
void ways_at(int k, const LearnOptions &o, std::vector<StructureWay> &ways,
             std::vector<std::vector<Estimator>> &estimators) {
  std::vector<Estimator> grid;
  if (o.estimator_given) {
    grid.push_back(o.estimator);
  } else {
    for (double a : {1.0, 0.3, 0.1, 0.03, 0.01}) {
      Estimator e;
      e.kind = Estimator::lidstone;
      e.alpha = a;
      grid.push_back(e);
    }
    for (double ess : {1.0, 10.0}) {
      Estimator e;
      e.kind = Estimator::bdeu;
      e.ess = ess;
      grid.push_back(e);
    }
  }
  Estimator alpha1;
  alpha1.kind = Estimator::lidstone;
  alpha1.alpha = 1;
  ways.clear();
  estimators.clear();
  auto add = [&](const ScoreSpec &spec, bool thin, const std::vector<Estimator> &est) {
    StructureWay w;
    w.spec = spec;
    w.thin = thin;
    ways.push_back(w);
    estimators.push_back(est);
  };
  std::vector<ScoreSpec::Kind> kinds;
  if (o.score_given)
    kinds = {o.score};
  else
    kinds = {ScoreSpec::ll, ScoreSpec::bic, ScoreSpec::bdeu};
  for (ScoreSpec::Kind kind : kinds) {
    if (kind == ScoreSpec::bdeu) {
      ScoreSpec s;
      s.kind = ScoreSpec::bdeu;
      s.ess = o.ess;
      add(s, o.improve, grid);
    } else if (kind == ScoreSpec::bic) {
      ScoreSpec s;
      s.kind = ScoreSpec::bic;
      add(s, o.improve, grid);
    } else {
      // The entropies of the smoothing that the tables will have. By
      // default, at k = 1, the tree of the mutual information of counts
      // with one added to every cell, kept whole.
      const Estimator e = o.estimator_given ? o.estimator : alpha1;
      add(smoothed(ScoreSpec::ll, e), o.improve && (o.score_given || k >= 2), {e});
    }
  }
}

}  // namespace

std::string way_name(const StructureWay &w) {
  std::string s = score_name(w.spec.kind);
  if (w.spec.kind == ScoreSpec::bdeu)
    s += "(ess " + num(w.spec.ess) + ")";
  else if (w.spec.smoothing == ScoreSpec::lidstone)
    s += "(alpha " + num(w.spec.alpha) + ")";
  else if (w.spec.smoothing == ScoreSpec::bdeu_smoothing)
    s += "(bdeu " + num(w.spec.ess) + ")";
  if (w.thin) s += " thinned";
  return s;
}

std::string estimator_name(const Estimator &e) {
  if (e.kind == Estimator::lidstone) return "alpha " + num(e.alpha);
  if (e.kind == Estimator::bdeu) return "bdeu " + num(e.ess);
  return "ml";
}

std::vector<int> fold_of_rows(int64_t n, int folds) {
  std::vector<uint32_t> perm(n);
  for (int64_t i = 0; i < n; i++) perm[i] = (uint32_t)i;
  uint64_t state = 0x243f6a8885a308d3ull;
  for (int64_t i = n - 1; i > 0; i--)
    std::swap(perm[i], perm[splitmix64(state) % (uint64_t)(i + 1)]);
  std::vector<int> fold(n);
  for (int64_t i = 0; i < n; i++) fold[perm[i]] = (int)(i % folds);
  return fold;
}

int default_k_max(const SampleTable &t) {
  // The counting visits every row once for every subset of k+1 columns; the
  // weights take some tens of bytes a subset.
  const double kWork = 2e10, kSubsets = 5e6;
  int k = 1;
  while (k + 1 < t.nv && k < 8) {
    const int64_t next = subset_count(t.nv, k + 2) - subset_count(t.nv, k + 1);
    if (next < 0 || (double)next > kSubsets || (double)next * (double)t.n > kWork) break;
    k++;
  }
  return std::min(k, std::max(t.nv - 1, 1));
}

Status learn_structure(const SampleTable &t, int k, const StructureWay &way, const LearnOptions &o,
                       double deadline_seconds, Whgraph &g, std::vector<IntVec> &edges) {
  SubsetRanks idx;
  idx.init(t.nv, k + 1);
  std::vector<std::vector<double>> f = structure_scores(t, idx, {way}, o.threads);
  return best_structure(t.nv, k, idx, f[0], way, o, deadline_seconds, g, edges);
}

Status learn_model(const SampleTable &t, const LearnOptions &o, LearnResult &r,
                   const std::function<void(const std::string &)> &stage) {
  const auto t0 = std::chrono::steady_clock::now();
  r = LearnResult();
  const int nv = t.nv;
  auto say = [&](const std::string &s) {
    if (stage) stage(s);
  };
  // The time left of the limit, at least a little; 0: no limit.
  auto left = [&](double share) {
    if (o.time_limit <= 0) return 0.0;
    return std::max(o.time_limit * share - seconds_since(t0), 0.01);
  };

  std::vector<StructureWay> ways;
  std::vector<std::vector<Estimator>> estimators;
  int chosen_k = o.k > 0 ? o.k : 1;
  StructureWay chosen_way;
  Estimator chosen_est;
  {
    ways_at(chosen_k, o, ways, estimators);
    chosen_way = ways[0];
    chosen_est = estimators[0][0];
  }
  if (nv >= 2) {
    const int kmax = o.k > 0 ? o.k : std::min(o.k_max > 0 ? o.k_max : default_k_max(t), nv - 1);
    const int kmin = o.k > 0 ? o.k : 1;
    r.k_max = kmax;
    const int folds = (int)std::min<int64_t>(o.folds, t.n);
    const bool choose = folds >= 2 && (o.k == 0 || !o.score_given || !o.estimator_given);
    if (choose) {
      const std::vector<int> fold = fold_of_rows(t.n, folds);
      std::vector<RowSet> test(folds), train(folds);
      for (int64_t i = 0; i < t.n; i++)
        for (int f = 0; f < folds; f++) (fold[i] == f ? test[f] : train[f]).push_back((uint32_t)i);
      double best_before = -INFINITY;
      for (int k = kmin; k <= kmax; k++) {
        ways_at(k, o, ways, estimators);
        const size_t first = r.candidates.size();
        for (size_t w = 0; w < ways.size(); w++)
          for (const Estimator &e : estimators[w]) {
            Candidate c;
            c.k = k;
            c.way = ways[w];
            c.estimator = e;
            r.candidates.push_back(c);
          }
        for (int f = 0; f < folds; f++) {
          say(strf("k = %d, fold %d of %d", k, f + 1, folds));
          SampleTable part = rows_table(t, train[f]);
          SubsetRanks idx;
          idx.init(nv, k + 1);
          std::vector<std::vector<double>> scores = structure_scores(part, idx, ways, o.threads);
          part = SampleTable();
          size_t c = first;
          for (size_t w = 0; w < ways.size(); w++) {
            Whgraph g;
            std::vector<IntVec> edges;
            TRY(best_structure(nv, k, idx, scores[w], ways[w], o, left(0.3), g, edges));
            g = Whgraph();
            Model m;
            std::vector<std::vector<int>> rank;
            TRY(table_structure(t, k, edges, m, rank));
            const std::vector<std::vector<double>> counts = family_counts(t, m, rank, train[f]);
            for (const Estimator &e : estimators[w]) {
              m.estimator = e;
              estimate_tables(m, counts);
              r.candidates[c++].heldout += rows_log_likelihood(t, m, rank, test[f]);
            }
          }
        }
        double best_here = -INFINITY;
        for (size_t c = first; c < r.candidates.size(); c++) {
          r.candidates[c].heldout /= (double)t.n;
          best_here = std::max(best_here, r.candidates[c].heldout);
        }
        // Wider only while the held-out score still rises.
        if (k > kmin && !(best_here > best_before + 1e-9 * fabs(best_before))) break;
        best_before = best_here;
        if (o.time_limit > 0 && seconds_since(t0) > 0.5 * o.time_limit && k < kmax) {
          r.timed_out = true;
          break;
        }
      }
      int best = 0;
      for (size_t c = 1; c < r.candidates.size(); c++)
        if (r.candidates[c].heldout > r.candidates[best].heldout) best = (int)c;
      r.chosen = best;
      chosen_k = r.candidates[best].k;
      chosen_way = r.candidates[best].way;
      chosen_est = r.candidates[best].estimator;
    } else {
      chosen_k = o.k > 0 ? o.k : 1;
    }
  }

  // The chosen way on all rows.
  say("the model of all rows");
  r.k = std::max(chosen_k, 1);
  r.way = chosen_way;
  if (nv >= 2) {
    SubsetRanks idx;
    idx.init(nv, r.k + 1);
    std::vector<std::vector<double>> f = structure_scores(t, idx, {chosen_way}, o.threads);
    Whgraph g;
    TRY(best_structure(nv, r.k, idx, f[0], chosen_way, o, left(1.0), g, r.edges));
    r.true_weight = true_weight(g, r.edges);
  }
  std::vector<std::vector<int>> rank;
  TRY(table_structure(t, r.k, r.edges, r.model, rank));
  r.model.estimator = chosen_est;
  estimate_tables(r.model, family_counts(t, r.model, rank, RowSet()));
  std::string why;
  ENSURE_WHY(CheckSite::none, check_model(r.model, why), "the learned model: %s", why.c_str());
  return Status();
}
