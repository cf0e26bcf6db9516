#include "learn/wide.h"

#include <math.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "base/alloc.h"
#include "base/interrupt.h"
#include "base/numbers.h"
#include "base/threads.h"
#include "entropy/entropy.h"
#include "hypertree/subset_ranks.h"
#include "learn/subset_scores.h"
#include "learn/thin.h"

namespace {

// The codes of every column in one width, the rows of the first set then
// those of the second.
template <class T>
struct Columns {
  std::vector<std::vector<T>> col;
};

template <class T>
Columns<T> gather(const SampleTable &t, const RowSet &first, const RowSet &second) {
  AllocScope scope("the columns of the wide search");
  Columns<T> c;
  c.col.resize(t.nv);
  const int64_t n1 = first.empty() ? t.n : (int64_t)first.size();
  for (int v = 0; v < t.nv; v++) {
    std::vector<T> &x = c.col[v];
    x.resize(n1 + second.size());
    const CodeColumn &src = t.codes[v];
    for (int64_t i = 0; i < n1; i++) x[i] = (T)src[first.empty() ? i : first[i]];
    for (size_t i = 0; i < second.size(); i++) x[n1 + i] = (T)src[second[i]];
  }
  return c;
}

// Counts the joint values of columns a and b (b null: a alone) over the rows
// [from, to) into cnt (cells a * cb + b, added to what it holds).
template <class T>
void count_rows(const T *a, const T *b, uint32_t cb, int64_t from, int64_t to, uint32_t *cnt) {
  if (!b) {
    for (int64_t r = from; r < to; r++) cnt[a[r]]++;
    return;
  }
  for (int64_t r = from; r < to; r++) cnt[(uint32_t)a[r] * cb + b[r]]++;
}

template <class T>
void profile_of_keys(const T *a, const T *b, uint32_t cb, int64_t to, std::vector<uint64_t> &keys,
                     CountProfile &p) {
  keys.resize(to);
  for (int64_t r = 0; r < to; r++) keys[r] = (uint64_t)a[r] * cb + (b ? b[r] : 0);
  std::sort(keys.begin(), keys.end());
  p.clear();
  for (int64_t i = 0; i < to;) {
    int64_t j = i + 1;
    while (j < to && keys[j] == keys[i]) j++;
    p.add((uint64_t)(j - i));
    i = j;
  }
}

// The scores of column a, or of the pair a < b, on both parts: out0 of the
// first n1 rows, out1 of all n.
template <class T>
struct PairCounter {
  const SampleTable &t;
  const Columns<T> &c;
  const std::vector<ScoreForm> &forms;
  int64_t n1, n;
  std::vector<uint32_t> cnt;
  std::vector<uint64_t> keys;
  CountProfile profile;

  void profile_of_cells(size_t cells) { profile_of(cnt.data(), cells); }
  void profile_of(const uint32_t *counts, size_t cells) {
    profile.clear();
    for (size_t i = 0; i < cells; i++)
      if (counts[i]) profile.add(counts[i]);
  }

  // The pairs (a, b[0..4)) at once, when each is counted in a direct array:
  // one pass over the rows keeps four independent increments in flight
  // (one histogram alone waits on its own stores when rows repeat a cell).
  // The counts, and so the scores, are those of score.
  std::vector<uint32_t> cnt4[4];
  bool score4(int a, const int *b, std::vector<double> *out0, std::vector<double> *out1) {
    const double limit = (double)std::max<int64_t>(4 * n, 1 << 16);
    uint32_t cb[4];
    size_t cells[4];
    const T *y[4];
    uint32_t *h[4];
    for (int j = 0; j < 4; j++) {
      cb[j] = t.ncat[b[j]];
      const double m = (double)t.ncat[a] * cb[j];
      if (m > limit) return false;
      cells[j] = (size_t)m;
    }
    for (int j = 0; j < 4; j++) {
      cnt4[j].assign(cells[j], 0);
      h[j] = cnt4[j].data();
      y[j] = c.col[b[j]].data();
    }
    const T *x = c.col[a].data();
    auto rows = [&](int64_t from, int64_t to) {
      for (int64_t r = from; r < to; r++) {
        const uint32_t xa = x[r];
        h[0][xa * cb[0] + y[0][r]]++;
        h[1][xa * cb[1] + y[1][r]]++;
        h[2][xa * cb[2] + y[2][r]]++;
        h[3][xa * cb[3] + y[3][r]]++;
      }
    };
    rows(0, n1);
    for (int j = 0; j < 4; j++) {
      profile_of(h[j], cells[j]);
      scores_of_profile(forms, profile, n1, (double)t.ncat[a] * cb[j], out0[j]);
    }
    if (n == n1) {
      for (int j = 0; j < 4; j++) out1[j] = out0[j];
      return true;
    }
    rows(n1, n);
    for (int j = 0; j < 4; j++) {
      profile_of(h[j], cells[j]);
      scores_of_profile(forms, profile, n, (double)t.ncat[a] * cb[j], out1[j]);
    }
    return true;
  }

  void score(int a, int b, std::vector<double> &out0, std::vector<double> &out1) {
    const T *x = c.col[a].data();
    const T *y = b >= 0 ? c.col[b].data() : nullptr;
    const uint32_t cb = b >= 0 ? t.ncat[b] : 1;
    const double cells = (double)t.ncat[a] * cb;
    if (cells <= (double)std::max<int64_t>(4 * n, 1 << 16)) {
      cnt.assign((size_t)cells, 0);
      count_rows(x, y, cb, 0, n1, cnt.data());
      profile_of_cells((size_t)cells);
      scores_of_profile(forms, profile, n1, cells, out0);
      if (n == n1) {
        out1 = out0;
        return;
      }
      count_rows(x, y, cb, n1, n, cnt.data());
      profile_of_cells((size_t)cells);
      scores_of_profile(forms, profile, n, cells, out1);
      return;
    }
    profile_of_keys(x, y, cb, n1, keys, profile);
    scores_of_profile(forms, profile, n1, cells, out0);
    if (n == n1) {
      out1 = out0;
      return;
    }
    profile_of_keys(x, y, cb, n, keys, profile);
    scores_of_profile(forms, profile, n, cells, out1);
  }
};

template <class T>
Status fill_table(const SampleTable &t, const RowSet &first, const RowSet &second,
                  const std::vector<ScoreForm> &forms, int threads, PairTable &out) {
  const Columns<T> c = gather<T>(t, first, second);
  const int nv = t.nv;
  const int64_t n1 = first.empty() ? t.n : (int64_t)first.size();
  const int64_t n = n1 + (int64_t)second.size();
  const size_t nf = forms.size();
  {
    AllocScope scope("the scores of every pair of columns");
    const int64_t pairs = (int64_t)nv * (nv - 1) / 2;
    for (int p = 0; p < 2; p++) {
      out.single[p].assign(nf, std::vector<double>(nv));
      out.pair[p].assign(nf, std::vector<double>(pairs));
    }
  }
  out.nv = nv;
  std::atomic<int> next(0);
  std::atomic<bool> stop(false);
  auto work = [&] {
    PairCounter<T> pc{t, c, forms, n1, n, {}, {}, {}, {}};
    std::vector<double> o0, o1, q0[4], q1[4];
    for (;;) {
      const int a = next.fetch_add(1);
      if (a >= nv || stop) break;
      if (!interrupted().ok()) {
        stop = true;
        break;
      }
      pc.score(a, -1, o0, o1);
      for (size_t w = 0; w < nf; w++) {
        out.single[0][w][a] = o0[w];
        out.single[1][w][a] = o1[w];
      }
      auto keep = [&](int b, const std::vector<double> &x0, const std::vector<double> &x1) {
        const int64_t at = pair_index(nv, a, b);
        for (size_t w = 0; w < nf; w++) {
          out.pair[0][w][at] = x0[w];
          out.pair[1][w][at] = x1[w];
        }
      };
      int b = a + 1;
      for (; b + 4 <= nv; b += 4) {
        const int four[4] = {b, b + 1, b + 2, b + 3};
        if (pc.score4(a, four, q0, q1)) {
          for (int j = 0; j < 4; j++) keep(b + j, q0[j], q1[j]);
        } else {
          for (int j = 0; j < 4; j++) {
            pc.score(a, b + j, o0, o1);
            keep(b + j, o0, o1);
          }
        }
      }
      for (; b < nv; b++) {
        pc.score(a, b, o0, o1);
        keep(b, o0, o1);
      }
    }
  };
  {
    Workers pool;
    for (int i = 1; i < std::max(threads, 1); i++) pool.start(work);
    work();
    pool.join();
  }
  return interrupted();
}

}  // namespace

Status pair_table(const SampleTable &t, const RowSet &first, const RowSet &second,
                  const std::vector<ScoreForm> &forms, int threads, PairTable &out) {
  uint32_t most = 1;
  for (uint32_t c : t.ncat) most = std::max(most, c);
  if (most <= 256) return fill_table<uint8_t>(t, first, second, forms, threads, out);
  if (most <= 65536) return fill_table<uint16_t>(t, first, second, forms, threads, out);
  return fill_table<uint32_t>(t, first, second, forms, threads, out);
}

std::vector<IntVec> spanning_forest(int nv, const std::function<double(int, int)> &gain,
                                    bool forest, double tol) {
  std::vector<IntVec> adj(nv);
  std::vector<double> key(nv, -INFINITY);
  std::vector<int> from(nv, -1);
  std::vector<char> in(nv, 0);
  int v = 0;
  for (int step = 0; step < nv; step++) {
    in[v] = 1;
    if (from[v] >= 0 && (!forest || key[v] > tol)) {
      adj[v].push_back(from[v]);
      adj[from[v]].push_back(v);
    }
    int best = -1;
    for (int u = 0; u < nv; u++) {
      if (in[u]) continue;
      const double g = v < u ? gain(v, u) : gain(u, v);
      if (from[u] < 0 || g > key[u]) {
        key[u] = g;
        from[u] = v;
      }
      if (best < 0 || key[u] > key[best]) best = u;
    }
    if (best < 0) break;
    v = best;
  }
  for (IntVec &l : adj) std::sort(l.begin(), l.end());
  return maximal_cliques(adj);
}

bool wide_chosen(const SampleTable &t, const LearnOptions &o, std::string &why) {
  // The exact way keeps the scores of every pair of columns of every fold
  // in memory (some 100 bytes each) and counts them fold by fold, and with a
  // fixed k of 2 or more scores every set of k+1 columns for the greedy
  // hypertree. Past some tens of millions of sets, some 1e7 pairs over the
  // folds, or some 1e11 counted rows over the folds (minutes here), the
  // wide way takes over.
  const double kSets = 2e7, kPairs = 1e7, kWork = 1e11;
  const int nv = t.nv;
  const int kx = std::max(1, std::min(o.k > 0 ? o.k : 1, std::max(nv - 1, 1)));
  const int64_t all = subset_count(nv, kx + 1), below = subset_count(nv, kx);
  const double sets = all < 0 || below < 0 ? INFINITY : (double)(all - below);
  const double pairs = (double)nv * (nv - 1) / 2;
  int folds = o.folds, repeats = o.repeats;
  default_folds(t.n, folds, repeats);
  const double parts = (double)folds * repeats;
  std::string reason;
  if (sets > kSets)
    reason = strf("all subsets of %d would be %.2g scores", kx + 1, sets);
  else if (pairs * parts > kPairs)
    reason = strf("the scores of its %.2g pairs on each of %.0f folds would be kept", pairs, parts);
  else if (pairs * parts * (double)t.n > kWork)
    reason = strf("its %.2g pairs counted on each of %.0f folds would be %.2g row visits", pairs,
                  parts, pairs * parts * (double)t.n);
  const bool wide = o.wide > 0 || (o.wide == 0 && nv > kx + 1 && !reason.empty());
  if (o.wide > 0)
    why = strf("wide search (asked for; %d columns, all subsets of %d are %.2g)", nv, kx + 1, sets);
  else if (wide)
    why = strf("wide search (%d columns: %s)", nv, reason.c_str());
  else
    why = strf("every subset scored (%d columns: all subsets of %d are %.2g scores)", nv, kx + 1,
               sets);
  return wide;
}

namespace {

bool same_form(const ScoreForm &a, const ScoreForm &b) {
  return a.kind == b.kind && a.smoothing == b.smoothing && a.alpha == b.alpha && a.ess == b.ess;
}

// The structure one way reaches at each width on one part of the rows.
struct WayPath {
  StructureWay way;
  int form = 0;                     // in the pair table
  std::unique_ptr<SubsetScores> m;  // sets of three or more columns
  std::vector<IntVec> edges;        // at the last width reached
};

double scale_of(int nv, const std::function<double(const IntVec &)> &f) {
  double scale = 1;
  for (int v = 0; v < nv; v++) scale += fabs(f(IntVec{v}));
  return scale;
}

// Takes way w of the table's part from its structure at width k-1 to its
// structure at width k (k = 1: from nothing).
void widen(const PairTable &pt, int part, WayPath &w, int k) {
  const int nv = pt.nv;
  const SetScore f = [&](const IntVec &s) {
    if (s.empty()) return 0.0;
    if (s.size() <= 2) return pt.f(part, w.form, s);
    return w.m->f(0, s);
  };
  const double tol = 1e-12 * scale_of(nv, f);
  if (k == 1 || !w.way.thin) {
    w.edges = spanning_forest(
        nv,
        [&](int a, int b) {
          return pt.f(part, w.form, IntVec{a, b}) - pt.f(part, w.form, IntVec{a}) -
                 pt.f(part, w.form, IntVec{b});
        },
        w.way.thin, tol);
    return;
  }
  w.edges = stepwise_hyperforest(nv, k, w.edges, f, tol);
}

}  // namespace

Status learn_wide(const SampleTable &t, const LearnOptions &o, LearnResult &r,
                  const std::function<void(const std::string &)> &stage) {
  const auto t0 = std::chrono::steady_clock::now();
  auto say = [&](const std::string &s) {
    if (stage) stage(s);
  };
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  const int nv = t.nv;
  const std::string why = r.why;
  r = LearnResult();
  r.wide = true;
  r.why = why;

  // The ways: the structure scores of the exact way, with one smoothing of
  // the counts for the likelihood (1, or the one given), and at k = 1 the
  // Chow-Liu tree kept whole.
  const std::vector<Estimator> grid = estimator_grid(o);
  Estimator one;
  one.kind = Estimator::lidstone;
  one.alpha = 1;
  std::vector<StructureWay> ways;
  auto add = [&](const ScoreForm &form, bool thin) {
    StructureWay w;
    w.form = form;
    w.thin = thin;
    ways.push_back(w);
  };
  if (!o.improve) {
    add(plain_form(o), false);
  } else {
    for (ScoreForm::Kind kind : improve_kinds(o)) {
      ScoreForm s;
      s.kind = kind;
      s.ess = o.ess;
      if (kind == ScoreForm::ll)
        s = smoothed_form(kind, o.estimator_given ? o.estimator : one);
      else if (kind == ScoreForm::bic && o.estimator_given)
        s = smoothed_form(kind, o.estimator);
      if (kind == ScoreForm::ll && !o.score_given) add(s, false);
      add(s, true);
      // The smaller pseudo-counts of the exact way too (a clique of many
      // cells held back less), up to some 1,000 columns: their searches
      // add many more edges and ask for many more sets (on 2,000 columns
      // at k = 2 they took the run from 9 s to 63 s, for the same choice).
      const double pairs = (double)nv * (nv - 1) / 2;
      if (kind == ScoreForm::ll && !o.estimator_given && pairs <= 5e5)
        for (double a : {0.3, 0.1}) {
          Estimator e = one;
          e.alpha = a;
          add(smoothed_form(kind, e), true);
        }
    }
  }
  int kmin = o.k > 0 ? o.k : 1;
  int kmax = o.k > 0 ? o.k : o.k_max > 0 ? o.k_max : 3;
  kmax = std::max(1, std::min(kmax, nv - 1));
  kmin = std::min(kmin, kmax);
  if (!o.improve && kmax >= 2)
    return usage_error(
        strf("the greedy hypertree at k = %d needs every set of %d columns scored, too many for %d "
             "columns; search stepwise, or learn at k = 1",
             kmax, kmax + 1, nv));
  // The greedy tree is a way of k = 1 only.
  if (kmin >= 2)
    ways.erase(
        std::remove_if(ways.begin(), ways.end(), [](const StructureWay &w) { return !w.thin; }),
        ways.end());
  std::vector<ScoreForm> forms;
  std::vector<int> form_of(ways.size());
  for (size_t w = 0; w < ways.size(); w++) {
    size_t f = 0;
    while (f < forms.size() && !same_form(forms[f], ways[w].form)) f++;
    if (f == forms.size()) forms.push_back(ways[w].form);
    form_of[w] = (int)f;
  }
  r.k_max = kmax;

  const bool choose = nv >= 2 && t.n >= 2 && (o.k == 0 || ways.size() > 1 || grid.size() > 1);
  // One split: a fifth of the rows held out, as fold 0 of fold_of_rows.
  RowSet train, test;
  if (choose) {
    const int folds = (int)std::min<int64_t>(5, t.n);
    const std::vector<int> fold = fold_of_rows(t.n, folds, 0);
    for (int64_t i = 0; i < t.n; i++) (fold[i] == 0 ? test : train).push_back((uint32_t)i);
  }
  PairTable pt;
  if (nv >= 2) {
    say("wide: the scores of every pair of columns");
    TRY(pair_table(t, train, test, forms, o.threads, pt));
  }

  int chosen_k = kmin;
  StructureWay chosen_way = ways.back();
  Estimator chosen_est = grid[0];
  if (choose) {
    std::vector<WayPath> paths(ways.size());
    for (size_t w = 0; w < ways.size(); w++) {
      paths[w].way = ways[w];
      paths[w].form = form_of[w];
      paths[w].m.reset(new SubsetScores(t, train, {ways[w].form}));
    }
    std::vector<std::vector<IntVec>> cand_edges;
    double best_before = -INFINITY;
    for (int k = 1; k <= kmax; k++) {
      TRY(interrupted());
      say(strf("wide: choosing, k = %d", k));
      // The ways side by side, each on its own.
      std::vector<size_t> open;
      for (size_t w = 0; w < ways.size(); w++)
        if (ways[w].thin || k == 1) open.push_back(w);
      std::vector<std::vector<double>> sums(open.size(), std::vector<double>(grid.size(), 0));
      std::vector<Status> status(open.size());
      std::atomic<size_t> next(0);
      auto work = [&] {
        for (;;) {
          const size_t i = next.fetch_add(1);
          if (i >= open.size()) break;
          WayPath &w = paths[open[i]];
          if (w.way.thin || k == 1) widen(pt, 0, w, k);
          if (k < kmin) continue;
          Model m;
          std::vector<std::vector<int>> rank;
          status[i] = table_structure(t, k, w.edges, m, rank);
          if (!status[i].ok()) continue;
          const HeldoutScorer heldout(m, family_counts(t, m, rank, train),
                                      family_counts(t, m, rank, test));
          for (size_t e = 0; e < grid.size(); e++) sums[i][e] = heldout.log_likelihood(grid[e]);
        }
      };
      {
        Workers pool;
        const int side = std::max(1, std::min(o.threads, (int)open.size()));
        for (int i = 1; i < side; i++) pool.start(work);
        work();
        pool.join();
      }
      for (const Status &s : status) TRY(s);
      if (k < kmin) continue;
      double best_here = -INFINITY;
      for (size_t i = 0; i < open.size(); i++)
        for (size_t e = 0; e < grid.size(); e++) {
          Candidate c;
          c.k = k;
          c.way = ways[open[i]];
          c.estimator = grid[e];
          c.heldout = sums[i][e] / (double)test.size();
          c.folds = {c.heldout};
          best_here = std::max(best_here, c.heldout);
          r.candidates.push_back(c);
          cand_edges.push_back(paths[open[i]].edges);
        }
      if (k > kmin && !(best_here > best_before + 1e-9 * fabs(best_before))) break;
      best_before = best_here;
      if (o.time_limit > 0 && elapsed() > 0.5 * o.time_limit && k < kmax) {
        r.timed_out = true;
        break;
      }
    }
    int best = best_candidate(r.candidates);
    // The best must beat the Chow-Liu tree (tables smoothed by 1) by more
    // than the standard error of their difference over ten blocks of the
    // held-out rows, or the tree stands.
    r.baseline = chow_liu_candidate(r.candidates);
    if (r.baseline >= 0 && best != r.baseline && test.size() >= 20) {
      const int blocks = 10;
      std::vector<double> diff(blocks, 0);
      for (int side = 0; side < 2; side++) {
        const int c = side == 0 ? best : r.baseline;
        Model m;
        std::vector<std::vector<int>> rank;
        TRY(table_structure(t, r.candidates[c].k, cand_edges[c], m, rank));
        m.estimator = r.candidates[c].estimator;
        estimate_tables(m, family_counts(t, m, rank, train));
        for (int b = 0; b < blocks; b++) {
          RowSet rows;
          for (size_t i = b; i < test.size(); i += blocks) rows.push_back(test[i]);
          diff[b] +=
              (side == 0 ? 1 : -1) * rows_log_likelihood(t, m, rank, rows) / (double)rows.size();
        }
      }
      double mean;
      const double se = standard_error(diff, mean);
      if (!(r.candidates[best].heldout - r.candidates[r.baseline].heldout > se)) {
        best = r.baseline;
        r.baseline_kept = true;
      }
    }
    r.chosen = best;
    chosen_k = r.candidates[best].k;
    chosen_way = r.candidates[best].way;
    chosen_est = r.candidates[best].estimator;
  }

  // The chosen way on all rows, width by width.
  say("wide: the model of all rows");
  TRY(interrupted());
  r.k = std::max(std::min(chosen_k, std::max(nv - 1, 1)), 1);
  r.way = chosen_way;
  if (nv >= 2) {
    size_t f = 0;
    while (!same_form(forms[f], chosen_way.form)) f++;
    WayPath w;
    w.way = chosen_way;
    w.form = (int)f;
    w.m.reset(new SubsetScores(t, RowSet(), {chosen_way.form}));
    for (int k = 1; k <= r.k; k++) {
      TRY(interrupted());
      widen(pt, 1, w, k);
    }
    r.edges = w.edges;
    r.true_weight = forest_score(nv, r.edges, [&](const IntVec &s) {
      if (s.empty()) return 0.0;
      if (s.size() <= 2) return pt.f(1, w.form, s);
      return w.m->f(0, s);
    });
  }
  return fit_chosen(t, chosen_est, r);
}
