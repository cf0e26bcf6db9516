#include "learn/em.h"

#include <math.h>

#include <algorithm>
#include <map>

#include "base/interrupt.h"
#include "base/threads.h"
#include "learn/thin.h"
#include "learn/weighted_scores.h"
#include "model/table_fit.h"

uint64_t splitmix64_next(uint64_t &state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

namespace {

// Rows of the E-step handed out in blocks of this many: a fixed size, so
// that the blocks, and what each computes, do not depend on the threads.
const int64_t kBlock = 4096;

struct Run {
  Mixture mixture;
  std::vector<double> log_likelihoods;
  bool lowered = false;
  // The responsibilities of the last E-step, by component and row.
  std::vector<std::vector<double>> resp;
};

// The start of a run: random soft responsibilities, every row's a draw of
// the flat Dirichlet distribution (exponential draws -log(u), normalised).
// Rows assigned to components outright, or shares by the likeness of rows
// to rows drawn as centres, reached poorer local optima on tables of known
// mixtures, and so did shares that tilt the components apart only a little
// (exp(u) normalised, u uniform): on latent-class tables those lost 0.02 to
// 0.08 nats a held-out row.
std::vector<std::vector<double>> random_responsibilities(int K, int64_t n, uint64_t seed) {
  std::vector<std::vector<double>> resp(K, std::vector<double>(n, 0.0));
  uint64_t state = seed;
  std::vector<double> e(K);
  for (int64_t i = 0; i < n; i++) {
    double sum = 0;
    for (int c = 0; c < K; c++)
      sum += e[c] = -log(((double)(splitmix64_next(state) >> 11) + 0.5) * 0x1p-53);
    for (int c = 0; c < K; c++) resp[c][i] = e[c] / sum;
  }
  return resp;
}

// EM from the responsibilities resp.
Status run_em(const SampleTable &t, const LearnResult &single, const EmOptions &o,
              std::vector<std::vector<double>> resp, WorkerPool &pool, Run &run) {
  const int K = o.components, nv = t.nv;
  const int64_t n = t.n;

  std::vector<std::vector<IntVec>> edges(K);
  std::vector<std::vector<std::vector<int>>> rank(K);
  Mixture x, before;
  x.components.resize(K);
  x.weights.resize(K);
  std::vector<Status> status(K);
  std::vector<double> lse(n), ll((size_t)K * n);
  for (int it = 0; it < o.max_iterations; it++) {
    TRY(interrupted());
    // The M-step, a component at a time on its own: the structure by the
    // stepwise search, then the tables from the weighted counts of their
    // families. The search starts from the component's structure of the
    // last iteration, so that only what the new weights changed is searched
    // again. But from a full structure it can only add where the width
    // leaves room and delete what loses (a spanning tree at k = 1 stays
    // that tree), so it also starts from the empty graph (the first
    // iteration from there only), and the structure of the better weighted
    // score stands (ties: the last one).
    pool.run(K, [&](int c) {
      if (nv >= 2 && !o.independent) {
        WeightedSubsetScores scores(t, resp[c], {o.single_form ? single.way.form : o.form});
        const SetScore f = [&](const IntVec &s) { return scores.f(0, s); };
        double scale = 1;
        for (int v = 0; v < nv; v++) scale += fabs(f(IntVec{v}));
        const double tol = 1e-12 * scale;
        std::vector<IntVec> fresh = stepwise_hyperforest(nv, single.k, {}, f, tol);
        if (it > 0) {
          std::vector<IntVec> kept = stepwise_hyperforest(nv, single.k, edges[c], f, tol);
          if (!(forest_score(nv, fresh, f) > forest_score(nv, kept, f) + tol)) fresh = kept;
        }
        edges[c] = std::move(fresh);
      }
      Model &m = x.components[c];
      status[c] = table_structure(t, single.k, edges[c], m, rank[c]);
      if (!status[c]) return;
      m.estimator = o.single_estimator ? single.model.estimator : o.estimator;
      estimate_tables(m, weighted_family_counts(t, m, rank[c], resp[c]));
    });
    for (int c = 0; c < K; c++) TRY(status[c]);
    // The weights, smoothed by one row each so that none is 0.
    for (int c = 0; c < K; c++) {
      double sum = 0;
      for (int64_t i = 0; i < n; i++) sum += resp[c][i];
      x.weights[c] = (sum + 1) / ((double)n + K);
    }
    // The E-step, blocks of rows side by side.
    const int64_t blocks = (n + kBlock - 1) / kBlock;
    pool.run((int)blocks, [&](int b) {
      const int64_t lo = b * kBlock, hi = std::min(n, lo + kBlock);
      for (int c = 0; c < K; c++)
        row_log_likelihoods(t, x.components[c], rank[c], lo, hi, &ll[(size_t)c * n + lo]);
      for (int64_t i = lo; i < hi; i++) {
        double top = -INFINITY;
        for (int c = 0; c < K; c++) {
          double &l = ll[(size_t)c * n + i];
          l += log(x.weights[c]);
          top = std::max(top, l);
        }
        double sum = 0;
        for (int c = 0; c < K; c++) sum += exp(ll[(size_t)c * n + i] - top);
        for (int c = 0; c < K; c++) resp[c][i] = exp(ll[(size_t)c * n + i] - top) / sum;
        lse[i] = top + log(sum);
      }
    });
    double total = 0;
    for (int64_t i = 0; i < n; i++) total += lse[i];
    if (!run.log_likelihoods.empty()) {
      const double last = run.log_likelihoods.back();
      if (total < last) {
        run.lowered = true;
        x = before;
        break;
      }
      run.log_likelihoods.push_back(total);
      if (total - last <= o.tolerance * fabs(last)) break;
    } else {
      run.log_likelihoods.push_back(total);
    }
    before = x;
  }
  run.mixture = std::move(x);
  run.resp = std::move(resp);
  return Status();
}

}  // namespace

Status learn_mixture(const SampleTable &t, const LearnResult &single, const EmOptions &o,
                     EmResult &r, const EmResult *latent) {
  r = EmResult();
  WorkerPool pool(std::max(1, o.threads));
  // Components with structure start, in their first restart, from where a
  // latent-class model of as many components (independent columns, the
  // same seeds) ends: random starts of structured components tend to share
  // the dependence out among them and settle on a poorer optimum, while
  // the latent-class model finds the hidden cause, and the structure then
  // adds what the class leaves between the columns.
  std::vector<std::vector<double>> warm;
  if (!o.independent && o.components > 1 && t.nv >= 2) {
    if (latent) {
      warm = latent->resp;
    } else {
      EmOptions lc = o;
      lc.independent = true;
      EmResult pre;
      TRY(learn_mixture(t, single, lc, pre));
      warm = std::move(pre.resp);
    }
  }
  uint64_t seeds = o.seed;
  Run best;
  for (int rs = 0; rs < std::max(1, o.restarts); rs++) {
    Run run;
    const uint64_t seed = splitmix64_next(seeds);
    std::vector<std::vector<double>> start = rs == 0 && !warm.empty()
                                                 ? std::move(warm)
                                                 : random_responsibilities(o.components, t.n, seed);
    TRY(run_em(t, single, o, std::move(start), pool, run));
    const double final_ll = run.log_likelihoods.back();
    r.finals.push_back(final_ll);
    if (rs == 0 || final_ll > best.log_likelihoods.back()) {
      best = std::move(run);
      r.kept = rs;
    }
  }
  r.mixture = std::move(best.mixture);
  r.log_likelihoods = std::move(best.log_likelihoods);
  r.lowered = best.lowered;
  r.resp = std::move(best.resp);
  std::string why;
  ENSURE_WHY(CheckSite::none, check_mixture(r.mixture, why), "the learned mixture: %s",
             why.c_str());
  return Status();
}

Status mixture_log_likelihood(const SampleTable &t, const Mixture &x, double &total,
                              std::vector<double> *rows) {
  total = 0;
  if (rows) rows->resize(t.n);
  const int K = x.size();
  const int64_t n = t.n;
  Model shape;
  std::vector<std::vector<int>> rank;
  TRY(table_structure(t, x.first().k, x.first().hyperedges, shape, rank));
  std::vector<double> ll((size_t)K * n);
  for (int c = 0; c < K; c++) {
    row_log_likelihoods(t, x.components[c], rank, 0, n, &ll[(size_t)c * n]);
    const double lw = log(x.weights[c]);
    for (int64_t i = 0; i < n; i++) ll[(size_t)c * n + i] += lw;
  }
  for (int64_t i = 0; i < n; i++) {
    double top = -INFINITY;
    for (int c = 0; c < K; c++) top = std::max(top, ll[(size_t)c * n + i]);
    double sum = 0;
    for (int c = 0; c < K; c++) sum += exp(ll[(size_t)c * n + i] - top);
    total += top + log(sum);
    if (rows) (*rows)[i] = top + log(sum);
  }
  return Status();
}

namespace {

// The table of the rows of t in fold f (held) or in the others, with t's
// columns, categories and bins.
SampleTable part_of(const SampleTable &t, const std::vector<int> &fold, int f, bool held) {
  SampleTable s;
  s.comma = t.comma;
  s.names = t.names;
  s.nv = t.nv;
  s.ncat = t.ncat;
  s.categories = t.categories;
  s.cuts = t.cuts;
  s.codes.resize(t.nv);
  for (int64_t i = 0; i < t.n; i++)
    if ((fold[i] == f) == held) s.n++;
  for (int v = 0; v < t.nv; v++) {
    for (int64_t i = 0; i < t.n; i++)
      if ((fold[i] == f) == held) s.codes[v].push(t.codes[v][i]);
    s.codes[v].shrink();
  }
  return s;
}

}  // namespace

Status choose_components(const SampleTable &t, const LearnOptions &lo, const EmOptions &o,
                         ComponentsChoice &choice) {
  choice = ComponentsChoice();
  if (t.n < 10) return Status();
  // Folds of the learner's first split of the rows into five held out in
  // turn, each with the single model's choice on the rest: one fold alone
  // is a noisy judge of K. All five up to 5,000 rows, three beyond.
  const std::vector<int> fold = fold_of_rows(t.n, 5, 0);
  const int parts = t.n <= 5000 ? 5 : 3;
  std::vector<SampleTable> train(parts), test(parts);
  std::vector<LearnResult> single(parts);
  for (int f = 0; f < parts; f++) {
    train[f] = part_of(t, fold, f, false);
    test[f] = part_of(t, fold, f, true);
    choice.heldout_rows += test[f].n;
    TRY(learn_model(train[f], lo, single[f]));
  }
  double best = -INFINITY;
  // Each held-out row's log-likelihood under K = 1 and under the best so
  // far, the folds one after the other.
  std::vector<double> single_rows, best_rows;
  // The latent-class mixtures (o's smoothing) of each K and fold: a
  // structured mixture of K components starts from the one of K, which the
  // latent-class sweep then takes as it is.
  std::map<std::pair<int, int>, Mixture> latent;
  // The mean held-out log-likelihood of a row of K components, recorded;
  // e is o's smoothing unless other.
  auto judge = [&](int K, bool independent, const Estimator &e, bool other,
                   double &mean) -> Status {
    double sum = 0;
    std::vector<double> rows, part;
    for (int f = 0; f < parts; f++) {
      Mixture x;
      if (K == 1) {
        x = single_mixture(single[f].model);
      } else {
        EmOptions eo = o;
        eo.components = K;
        eo.independent = independent;
        eo.estimator = e;
        const auto key = std::make_pair(f, K);
        EmResult r;
        if (independent && !other && latent.count(key)) {
          x = latent[key];
        } else if (!independent && !other && t.nv >= 2) {
          EmOptions lc = eo;
          lc.independent = true;
          EmResult pre;
          TRY(learn_mixture(train[f], single[f], lc, pre));
          TRY(learn_mixture(train[f], single[f], eo, r, &pre));
          latent[key] = std::move(pre.mixture);
          x = std::move(r.mixture);
        } else {
          TRY(learn_mixture(train[f], single[f], eo, r));
          x = std::move(r.mixture);
        }
      }
      double total;
      TRY(mixture_log_likelihood(test[f], x, total, &part));
      sum += total;
      rows.insert(rows.end(), part.begin(), part.end());
    }
    mean = sum / (double)choice.heldout_rows;
    if (K == 1) single_rows = rows;
    choice.tried.push_back(K);
    choice.independent.push_back(independent);
    choice.estimators.push_back(e);
    choice.heldout.push_back(mean);
    if (mean > best) {
      best = mean;
      choice.chosen = K;
      choice.chosen_independent = independent;
      choice.estimator = e;
      best_rows = std::move(rows);
    }
    return Status();
  };
  for (bool independent : {false, true}) {
    double best_here = -INFINITY;
    int best_k = 0;
    for (int K :
         independent ? std::vector<int>{2, 3, 4, 6, 8, 12, 16} : std::vector<int>{1, 2, 4, 8}) {
      if (K > t.n / 2) break;
      double mean;
      TRY(judge(K, independent, o.estimator, false, mean));
      if (!(mean > best_here)) break;
      best_here = mean;
      best_k = K;
    }
    // The latent-class model's smoothing matters as much as its K: a
    // lighter one at the best K, for classes of many rows.
    if (independent && best_k > 0 && !o.single_estimator) {
      double mean;
      TRY(judge(best_k, true, Estimator{Estimator::lidstone, 0.1, 0}, true, mean));
    }
  }
  if (choice.chosen != 1 && !single_rows.empty()) {
    std::vector<double> diff(single_rows.size());
    for (size_t i = 0; i < diff.size(); i++) diff[i] = best_rows[i] - single_rows[i];
    double d;
    const double se = standard_error(diff, d);
    if (!(d > se)) {
      choice.chosen = 1;
      choice.chosen_independent = false;
      choice.single_kept = true;
    }
  }
  return Status();
}

Status learn_components(const SampleTable &t, const LearnOptions &lo, const LearnResult &single,
                        EmOptions eo, int &components, ComponentsChoice &choice, EmResult &em,
                        const std::function<void(const std::string &)> &stage) {
  eo.threads = lo.threads;
  // Scores and smoothings the user fixed serve the components too.
  eo.single_form = lo.score_given;
  eo.single_estimator = lo.estimator_given;
  eo.form.ess = lo.ess;
  if (components == 0) {
    if (stage) stage("choosing the components");
    TRY(choose_components(t, lo, eo, choice));
    components = choice.chosen;
    eo.independent = choice.chosen_independent;
    eo.estimator = choice.estimator;
  }
  if (components > 1) {
    eo.components = components;
    if (stage) stage(strf("EM of %d components", components));
    TRY(learn_mixture(t, single, eo, em));
  }
  return Status();
}
