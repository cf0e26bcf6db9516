// Learning a mixture of decomposable models by expectation-maximisation:
// every component a model of width k of its own structure, fitted to the
// rows weighted by its responsibilities, the responsibilities then
// recomputed from the components, until the training log-likelihood stops
// rising.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include <vector>

#include "base/error.h"
#include "formats/samples.h"
#include "learn/learner.h"
#include "model/mixture.h"

struct EmOptions {
  int components = 2;
  uint64_t seed = 1;
  int restarts = 3;
  int max_iterations = 100;
  double tolerance = 1e-6;  // relative gain of the log-likelihood that goes on
  int threads = 1;
  // Components of independent columns (width 0: no hyperedge), a
  // latent-class model: no structure is searched.
  bool independent = false;
  // The components' structure score and the smoothing of their tables,
  // unless single_form / single_estimator ask for the single model's (what
  // the user fixed): by default the BDeu score of equivalent sample size 1
  // and one row a cell, whatever the single model chose. A component sees
  // its share of the rows only: a score or a pseudo-count chosen for one
  // model of all rows (the log-likelihood of smoothed counts, say) grows
  // its structure past what that share supports, and a total spread over
  // the cells smooths a small class too much; on tables of hidden classes
  // these lost 0.05 to 0.3 nats a held-out row.
  ScoreForm form{ScoreForm::bdeu, ScoreForm::none, 0, 1};
  Estimator estimator{Estimator::lidstone, 1, 0};
  bool single_form = false;
  bool single_estimator = false;
};

struct EmResult {
  Mixture mixture;
  // The restart kept (from 0), the final training log-likelihood of every
  // restart, and the log-likelihood of the kept one after each iteration.
  int kept = 0;
  std::vector<double> finals;
  std::vector<double> log_likelihoods;
  // The kept restart's last iteration lowered the log-likelihood (the
  // smoothing and the penalised structure score make an iteration no exact
  // maximisation), so the mixture before it was kept.
  bool lowered = false;
  // The kept restart's responsibilities of the last E-step, by component
  // and row.
  std::vector<std::vector<double>> resp;
};

// The splitmix64 generator: the next number of the stream in state.
uint64_t splitmix64_next(uint64_t &state);

// A mixture of o.components models of t with the width, structure score
// and smoothing that the single model's choice (single, from learn_model)
// picked. Each restart starts from responsibilities drawn from its own seed
// (derived from o.seed), but for the first of components with structure,
// which starts from those a latent-class model of o.components components
// ends with (learned first, with the same seeds); the restart of the
// highest final log-likelihood is kept (ties: the first). latent, if
// given, is that latent-class model already learned (learn_mixture with
// o but independent), so that it is not learned again.
// The result depends on the options and the table only, not on o.threads.
Status learn_mixture(const SampleTable &t, const LearnResult &single, const EmOptions &o,
                     EmResult &r, const EmResult *latent = nullptr);

// The sum over the rows of t of the log of their probability under x,
// whose variables and categories are t's columns and categories (as
// table_structure orders them).
// rows, if given, gets each row's log-likelihood.
Status mixture_log_likelihood(const SampleTable &t, const Mixture &x, double &total,
                              std::vector<double> *rows = nullptr);

// The number of components chosen by held-out rows: the five folds of one
// deterministic split (three of them past 5,000 rows) held out in turn, the
// rest to learn on (the single model's choice as lo says, then EM with o),
// the held-out log-likelihood summed over them; K = 1, 2, 4, 8 components
// of the single model's width tried while the held-out log-likelihood
// rises, then K = 2, 3, 4, 6, 8, 12, 16 components of independent columns
// (a latent-class model, where one hidden cause drives the columns) while
// it rises, smoothed by o.estimator, and at the best of those K
// the pseudo-count 0.1 too; the best of all, but K = 1 (the single model)
// unless the best beats it by more than the standard error of their
// difference over the held-out rows: a mixture's gain on one split of a
// small table is noisy, and the one model is the simpler answer.
struct ComponentsChoice {
  std::vector<int> tried;             // the K tried, in order
  std::vector<bool> independent;      // by K tried: components of independent columns
  std::vector<Estimator> estimators;  // by K tried: the smoothing of independent components
  std::vector<double> heldout;        // by K tried: the mean held-out log-likelihood of a row
  int chosen = 1;
  bool chosen_independent = false;
  // The best of the mixtures tried beat K = 1 by less than the standard
  // error of their difference over the held-out rows, so K = 1 was kept.
  bool single_kept = false;
  Estimator estimator;       // chosen_independent: the smoothing of the components
  int64_t heldout_rows = 0;  // over the folds held out; 0: too few rows to hold any out, K = 1
};
Status choose_components(const SampleTable &t, const LearnOptions &lo, const EmOptions &o,
                         ComponentsChoice &choice);

// After the single model's choice (single, learned from t with lo): the
// mixture htree_learn --components writes, K = components or, with 0,
// chosen by choose_components. eo gives the seed, the restarts, the
// iterations and the tolerance; the threads, and the score and smoothing
// the user fixed in lo, are taken from lo. stage, if given, is told each
// stage as it starts. Sets components to the K learned (1: single's model
// alone, em left empty).
Status learn_components(const SampleTable &t, const LearnOptions &lo, const LearnResult &single,
                        EmOptions eo, int &components, ComponentsChoice &choice, EmResult &em,
                        const std::function<void(const std::string &)> &stage = nullptr);
