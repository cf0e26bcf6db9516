#include "learn/learner.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "base/alloc.h"
#include "base/interrupt.h"
#include "base/numbers.h"
#include "base/threads.h"
#include "entropy/entropy.h"
#include "formats/whgraph_file.h"
#include "greedy/greedy.h"
#include "hypertree/junction_tree.h"
#include "hypertree/true_weight.h"
#include "learn/subset_scores.h"
#include "learn/thin.h"
#include "learn/wide.h"
#include "model/table_fit.h"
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
  for (size_t i = 0; i < ways.size(); i++) stat[i] = request_statistic(ways[i].form, cfg);
  SubsetStatistics stats = subset_statistics(t, idx, cfg);
  std::vector<std::vector<double>> f;
  for (size_t i = 0; i < ways.size(); i++)
    f.push_back(clique_scores(ways[i].form, t, idx, stats, stat[i]));
  return f;
}

ScoreForm smoothed_form(ScoreForm::Kind kind, const Estimator &e) {
  ScoreForm s;
  s.kind = kind;
  if (e.kind == Estimator::lidstone) {
    s.smoothing = ScoreForm::lidstone;
    s.alpha = e.alpha;
  } else if (e.kind == Estimator::bdeu) {
    s.smoothing = ScoreForm::bdeu_smoothing;
    s.ess = e.ess;
  }
  return s;
}

double standard_error(const std::vector<double> &d, double &mean) {
  const double n = (double)d.size();
  mean = 0;
  for (double x : d) mean += x / n;
  if (d.size() < 2) return INFINITY;
  double var = 0;
  for (double x : d) var += (x - mean) * (x - mean);
  return sqrt(var / (n - 1) / n);
}

int best_candidate(const std::vector<Candidate> &c) {
  int best = 0;
  for (size_t i = 1; i < c.size(); i++)
    if (c[i].heldout > c[best].heldout) best = (int)i;
  return best;
}

int chow_liu_candidate(const std::vector<Candidate> &c) {
  int found = -1;
  for (size_t i = 0; i < c.size(); i++) {
    const Candidate &x = c[i];
    if (x.k == 1 && !x.way.thin && x.way.form.kind == ScoreForm::ll &&
        x.way.form.smoothing == ScoreForm::lidstone && x.way.form.alpha == 1 &&
        x.estimator.kind == Estimator::lidstone && x.estimator.alpha == 1)
      found = (int)i;
  }
  return found;
}

ScoreForm plain_form(const LearnOptions &o) {
  ScoreForm s;
  s.kind = o.score_given ? o.score : ScoreForm::ll;
  s.ess = o.ess;
  if (s.kind == ScoreForm::bdeu) return s;
  Estimator one;
  one.kind = Estimator::lidstone;
  one.alpha = 1;
  return smoothed_form(s.kind, o.estimator_given ? o.estimator : one);
}

std::vector<ScoreForm::Kind> improve_kinds(const LearnOptions &o) {
  if (o.score_given) return {o.score};
  return {ScoreForm::ll, ScoreForm::bic, ScoreForm::bdeu};
}

std::vector<Estimator> estimator_grid(const LearnOptions &o) {
  std::vector<Estimator> grid;
  if (o.estimator_given) {
    grid.push_back(o.estimator);
    return grid;
  }
  for (double a : {3.0, 1.0, 0.3, 0.1, 0.03}) {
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
  return grid;
}

namespace {

// The structure for the scores f of subsets of at most k+1 columns.
Status structure_of(int nv, int k, const SubsetRanks &idx, const std::vector<double> &f,
                    const LearnOptions &o, double seconds, Whgraph &g, std::vector<IntVec> &edges,
                    int max_moves = 10) {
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
    // Most of what the search gains comes in its first moves (the largest
    // first), and the stepwise search after it does the rest: a bound on
    // the moves, not on the time, so that the result is the same on any
    // machine.
    io.max_moves = max_moves;
    improve(g, kt, start, io);
    if (true_weight(g, kt.edges) > start) edges = sorted_edges(kt);
  }
  return Status();
}

// The ways of choosing a structure at width k, and the estimates of the
// tables each is tried with. A way is searched stepwise (thin) or taken
// whole from the greedy hypertree of all weights.
void ways_at(int k, const LearnOptions &o, std::vector<StructureWay> &ways,
             std::vector<std::vector<Estimator>> &estimators) {
  const std::vector<Estimator> grid = estimator_grid(o);
  ways.clear();
  estimators.clear();
  auto add = [&](const ScoreForm &form, bool thin) {
    StructureWay w;
    w.form = form;
    w.thin = thin;
    ways.push_back(w);
    estimators.push_back(grid);
  };
  Estimator alpha;
  alpha.kind = Estimator::lidstone;
  if (!o.improve) {
    // The greedy hypertree of the weights as it is, as the pipeline of
    // whgraph_from_data and greedy_htree gives it.
    add(plain_form(o), false);
    return;
  }
  for (ScoreForm::Kind kind : improve_kinds(o)) {
    if (kind == ScoreForm::bdeu) {
      ScoreForm s;
      s.kind = ScoreForm::bdeu;
      s.ess = o.ess;
      add(s, true);
    } else if (o.estimator_given) {
      add(smoothed_form(kind, o.estimator), true);
    } else if (kind == ScoreForm::bic) {
      ScoreForm s;
      s.kind = ScoreForm::bic;
      add(s, true);
    } else {
      // By default, at k = 1, also the tree of the mutual information of
      // counts with one added to every cell, kept whole.
      alpha.alpha = 1;
      if (k == 1 && !o.score_given) add(smoothed_form(ScoreForm::ll, alpha), false);
      // The entropies of smoothed counts: the smaller the pseudo-count, the
      // less a clique of many cells is held back.
      for (double a : {1.0, 0.3, 0.1}) {
        alpha.alpha = a;
        add(smoothed_form(ScoreForm::ll, alpha), true);
      }
    }
  }
}

// A stepwise structure of width k from start, with the scores of way w.
std::vector<IntVec> stepwise(int nv, int k, SubsetScores &scores, int w,
                             const std::vector<IntVec> &start) {
  const SetScore f = [&](const IntVec &s) { return scores.f(w, s); };
  double scale = 1;
  for (int v = 0; v < nv; v++) scale += fabs(f(IntVec{v}));
  return stepwise_hyperforest(nv, k, start, f, 1e-12 * scale);
}

}  // namespace

std::string way_name(const StructureWay &w) {
  std::string s = score_name(w.form.kind);
  if (w.form.kind == ScoreForm::bdeu)
    s += "(ess=" + num(w.form.ess) + ")";
  else if (w.form.smoothing == ScoreForm::lidstone)
    s += "(alpha=" + num(w.form.alpha) + ")";
  else if (w.form.smoothing == ScoreForm::bdeu_smoothing)
    s += "(bdeu=" + num(w.form.ess) + ")";
  return s + (!w.thin ? "/greedy" : w.greedy_start ? "/greedy+stepwise" : "/stepwise");
}

std::string estimator_name(const Estimator &e) {
  if (e.kind == Estimator::lidstone) return "alpha=" + num(e.alpha);
  if (e.kind == Estimator::bdeu) return "bdeu=" + num(e.ess);
  return "ml";
}

std::vector<int> fold_of_rows(int64_t n, int folds, int repeat) {
  std::vector<uint32_t> perm(n);
  for (int64_t i = 0; i < n; i++) perm[i] = (uint32_t)i;
  uint64_t state = 0x243f6a8885a308d3ull + 0x9e3779b97f4a7c15ull * (uint64_t)repeat;
  for (int64_t i = n - 1; i > 0; i--)
    std::swap(perm[i], perm[splitmix64(state) % (uint64_t)(i + 1)]);
  std::vector<int> fold(n);
  for (int64_t i = 0; i < n; i++) fold[perm[i]] = (int)(i % folds);
  return fold;
}

void default_folds(int64_t n, int &folds, int &repeats) {
  // Small tables: the held-out rows are few, so their score is noisy and
  // the best of many candidates on them is partly luck; more folds and
  // repeats cost little there.
  if (folds <= 0) folds = n <= 2000 ? 10 : 5;
  if (repeats <= 0) repeats = n <= 500 ? 3 : 1;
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

namespace {

// What one fold keeps from one width to the next: its rows' scores and the
// structure each stepwise way reached.
struct FoldState {
  RowSet train, test;
  std::unique_ptr<SubsetScores> scores;
  std::vector<std::vector<IntVec>> structure;  // by way
};

// The scores of every way: the stepwise ways share one table of counts.
std::vector<ScoreForm> forms_of(const std::vector<StructureWay> &ways) {
  std::vector<ScoreForm> s;
  for (const StructureWay &w : ways) s.push_back(w.form);
  return s;
}

}  // namespace

Status learn_model(const SampleTable &t, const LearnOptions &o, LearnResult &r,
                   const std::function<void(const std::string &)> &stage) {
  const auto t0 = std::chrono::steady_clock::now();
  r = LearnResult();
  std::string which;
  if (wide_chosen(t, o, which)) {
    r.why = which;
    return learn_wide(t, o, r, stage);
  }
  r.why = which;
  const int nv = t.nv;
  auto say = [&](const std::string &s) {
    if (stage) stage(s);
  };
  // The time left of a share of the limit, at least a little; 0: no limit.
  auto left = [&](double share) {
    if (o.time_limit <= 0) return 0.0;
    return std::max(o.time_limit * share - seconds_since(t0), 0.01);
  };

  // The ways are the same at every width but the first, which may have the
  // tree kept whole too; the stepwise ones are the same list at every k.
  std::vector<StructureWay> ways;
  std::vector<std::vector<Estimator>> estimators;
  ways_at(o.k > 0 ? o.k : 1, o, ways, estimators);
  StructureWay chosen_way = ways.back();
  Estimator chosen_est = estimators.back()[0];
  int chosen_k = o.k > 0 ? o.k : 1;

  int folds = o.folds, repeats = o.repeats;
  default_folds(t.n, folds, repeats);
  folds = (int)std::min<int64_t>(folds, t.n);
  const bool choose =
      nv >= 2 && folds >= 2 && (o.k == 0 || ways.size() > 1 || estimators[0].size() > 1);
  if (choose) {
    const int kmax = o.k > 0 ? o.k : std::min(o.k_max > 0 ? o.k_max : default_k_max(t), nv - 1);
    const int kmin = o.k > 0 ? o.k : 1;
    r.k_max = kmax;
    // Every repeat splits the rows again; the held-out score of a
    // candidate is the mean over all of them.
    const int parts = folds * repeats;
    std::vector<FoldState> state(parts);
    for (int rep = 0; rep < repeats; rep++) {
      const std::vector<int> fold = fold_of_rows(t.n, folds, rep);
      for (int64_t i = 0; i < t.n; i++)
        for (int f = 0; f < folds; f++)
          (fold[i] == f ? state[rep * folds + f].test : state[rep * folds + f].train)
              .push_back((uint32_t)i);
    }
    // The stepwise ways of the widest list, for the shared counts.
    std::vector<StructureWay> all_ways;
    {
      std::vector<std::vector<Estimator>> e;
      ways_at(2, o, all_ways, e);
    }
    for (FoldState &st : state) {
      st.scores.reset(new SubsetScores(t, st.train, forms_of(all_ways)));
      st.structure.assign(all_ways.size(), {});
    }
    // Folds side by side, each on its own; the counting inside a fold gets
    // what threads are left.
    const int side = std::max(1, std::min(o.threads, parts));
    LearnOptions inner = o;
    inner.threads = std::max(1, o.threads / side);

    // Scores the ways at width k on every fold, each with its smoothings,
    // as new candidates; returns the best mean among them.
    // (On the first `used` folds only.)
    auto evaluate = [&](int k, const std::vector<StructureWay> &ways,
                        const std::vector<std::vector<Estimator>> &estimators, int used,
                        double &best_here) -> Status {
      const size_t first = r.candidates.size();
      std::vector<size_t> first_of_way(ways.size());
      for (size_t w = 0; w < ways.size(); w++) {
        first_of_way[w] = r.candidates.size();
        for (const Estimator &e : estimators[w]) {
          Candidate c;
          c.k = k;
          c.way = ways[w];
          c.estimator = e;
          r.candidates.push_back(c);
        }
      }
      // sums[f][c]: fold f's held-out log-likelihood of candidate first + c.
      std::vector<std::vector<double>> sums(parts,
                                            std::vector<double>(r.candidates.size() - first, 0));
      std::vector<Status> status(parts);
      std::atomic<int> next(0);
      auto fold_work = [&](int f) -> Status {
        FoldState &st = state[f];
        // The greedy hypertree needs every weight of the fold's rows.
        std::unique_ptr<SampleTable> part;
        SubsetRanks idx;
        for (size_t w = 0; w < ways.size(); w++) {
          TRY(interrupted());
          std::vector<IntVec> edges;
          size_t aw = 0;
          if (ways[w].thin) {
            StructureWay plain = ways[w];
            plain.greedy_start = false;
            while (way_name(all_ways[aw]) != way_name(plain)) aw++;
          }
          if (ways[w].thin && !ways[w].greedy_start) {
            // Width by width, each from the structure of the last.
            st.structure[aw] = stepwise(nv, k, *st.scores, (int)aw, st.structure[aw]);
            edges = st.structure[aw];
          } else {
            if (!part) {
              part.reset(new SampleTable(rows_table(t, st.train)));
              idx.init(nv, k + 1);
            }
            std::vector<double> fw = structure_scores(*part, idx, {ways[w]}, inner.threads)[0];
            Whgraph g;
            TRY(structure_of(nv, k, idx, fw, inner, left(0.3), g, edges));
            if (ways[w].thin) edges = stepwise(nv, k, *st.scores, (int)aw, edges);
          }
          Model m;
          std::vector<std::vector<int>> rank;
          TRY(table_structure(t, k, edges, m, rank));
          const HeldoutScorer heldout(m, family_counts(t, m, rank, st.train),
                                      family_counts(t, m, rank, st.test));
          size_t c = first_of_way[w] - first;
          for (const Estimator &e : estimators[w]) sums[f][c++] = heldout.log_likelihood(e);
        }
        return Status();
      };
      auto work = [&] {
        for (;;) {
          const int f = next.fetch_add(1);
          if (f >= used) break;
          status[f] = fold_work(f);
        }
      };
      {
        Workers pool;
        for (int i = 1; i < side; i++) pool.start(work);
        work();
        pool.join();
      }
      for (const Status &s : status) TRY(s);
      best_here = -INFINITY;
      for (size_t c = first; c < r.candidates.size(); c++) {
        double sum = 0, rows = 0;
        for (int f = 0; f < used; f++) {
          sum += sums[f][c - first];
          rows += (double)state[f].test.size();
          r.candidates[c].folds.push_back(sums[f][c - first] / (double)state[f].test.size());
        }
        r.candidates[c].heldout = sum / rows;
        best_here = std::max(best_here, r.candidates[c].heldout);
      }
      return Status();
    };

    double best_before = -INFINITY;
    for (int k = kmin; k <= kmax; k++) {
      ways_at(k, o, ways, estimators);
      say(strf("choosing: k = %d", k));
      double best_here;
      TRY(evaluate(k, ways, estimators, parts, best_here));
      // Wider only while the held-out score still rises.
      if (k > kmin && !(best_here > best_before + 1e-9 * fabs(best_before))) break;
      best_before = best_here;
      if (o.time_limit > 0 && seconds_since(t0) > 0.5 * o.time_limit && k < kmax) {
        r.timed_out = true;
        break;
      }
    }
    int best = best_candidate(r.candidates);
    // The best of many candidates on a few folds is partly luck: it must
    // beat the Chow-Liu tree (counts smoothed by 1, kept whole, tables
    // smoothed by 1) by more than the standard error of their difference
    // over the folds, or the tree stands.
    r.baseline = chow_liu_candidate(r.candidates);
    if (r.baseline >= 0 && best != r.baseline) {
      const std::vector<double> &a = r.candidates[best].folds, &b = r.candidates[r.baseline].folds;
      std::vector<double> d(parts);
      for (int f = 0; f < parts; f++) d[f] = a[f] - b[f];
      double mean;
      const double se = standard_error(d, mean);
      if (!(r.candidates[best].heldout - r.candidates[r.baseline].heldout > se)) {
        best = r.baseline;
        r.baseline_kept = true;
      }
    }
    // The chosen stepwise way of a likelihood score, started from the
    // greedy hypertree of its weights improved by the search instead of from
    // the structure of width k-1: scored on the same folds (at most two of
    // them, for the search's cost), and chosen where it does better on rows
    // it has not seen.
    const Candidate b = r.candidates[best];
    if (o.improve && b.way.thin && b.k >= 2 && b.way.form.kind == ScoreForm::ll) {
      StructureWay twin = b.way;
      twin.greedy_start = true;
      say(strf("choosing: k = %d from the greedy hypertree", b.k));
      const int used = std::min(parts, 2);
      const size_t at = r.candidates.size();
      double ignored;
      TRY(evaluate(b.k, {twin}, {{b.estimator}}, used, ignored));
      double sum = 0, rows = 0;
      for (int f = 0; f < used; f++) {
        sum += b.folds[f] * (double)state[f].test.size();
        rows += (double)state[f].test.size();
      }
      r.twin = (int)at;
      r.twin_base = sum / rows;
      if (r.candidates[at].heldout > sum / rows) best = (int)at;
    }
    r.chosen = best;
    chosen_k = r.candidates[best].k;
    chosen_way = r.candidates[best].way;
    chosen_est = r.candidates[best].estimator;
  }

  // With nothing to choose, the structure is what the pipeline makes (the
  // greedy hypertree improved by the search), searched stepwise from there.
  if (!choose && chosen_way.thin) chosen_way.greedy_start = true;

  // The chosen way on all rows.
  say("the model of all rows");
  TRY(interrupted());
  r.k = std::max(std::min(chosen_k, std::max(nv - 1, 1)), 1);
  r.way = chosen_way;
  if (nv >= 2) {
    SubsetScores scores(t, RowSet(), {chosen_way.form});
    const SetScore score = [&](const IntVec &s) { return scores.f(0, s); };
    if (chosen_way.thin && !chosen_way.greedy_start) {
      // The path the folds took, width by width.
      for (int k = o.k > 0 ? o.k : 1; k <= r.k; k++) r.edges = stepwise(nv, k, scores, 0, r.edges);
    }
    // The greedy hypertree of all the weights, improved by the search. For a
    // penalised score (BIC, BDeu) a structure of a better score is a better
    // model, so the stepwise search goes on from it too and the better of
    // the two stands; the likelihood of smoothed counts is no such
    // criterion (it favours what overfits), so its structure is the one the
    // folds scored.
    const bool greedy = !chosen_way.thin || chosen_way.greedy_start ||
                        (o.improve && chosen_way.form.kind != ScoreForm::ll);
    if (greedy) {
      SubsetRanks idx;
      idx.init(nv, r.k + 1);
      std::vector<double> f = structure_scores(t, idx, {chosen_way}, o.threads)[0];
      Whgraph g;
      std::vector<IntVec> edges;
      TRY(structure_of(nv, r.k, idx, f, o, left(1.0), g, edges));
      if (chosen_way.thin) edges = stepwise(nv, r.k, scores, 0, edges);
      if (!chosen_way.thin || chosen_way.greedy_start ||
          forest_score(nv, edges, score) > forest_score(nv, r.edges, score))
        r.edges = edges;
    }
    r.true_weight = forest_score(nv, r.edges, score);
  }
  return fit_chosen(t, chosen_est, r);
}

Status fit_chosen(const SampleTable &t, const Estimator &e, LearnResult &r) {
  std::vector<std::vector<int>> rank;
  TRY(table_structure(t, r.k, r.edges, r.model, rank));
  r.model.estimator = e;
  estimate_tables(r.model, family_counts(t, r.model, rank, RowSet()));
  std::string why;
  ENSURE_WHY(CheckSite::none, check_model(r.model, why), "the learned model: %s", why.c_str());
  return Status();
}
