// Learning a mixture of decomposable models by expectation-maximisation:
// every component a model of width k of its own structure, fitted to the
// rows weighted by its responsibilities, the responsibilities then
// recomputed from the components, until the training log-likelihood stops
// rising.
#pragma once

#include <stdint.h>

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
};

// The splitmix64 generator: the next number of the stream in state.
uint64_t splitmix64_next(uint64_t &state);

// A mixture of o.components models of t with the width, structure score
// and smoothing that the single model's choice (single, from learn_model)
// picked. Each restart starts from responsibilities drawn from its own seed
// (derived from o.seed) and every component from single's structure; the
// restart of the highest final log-likelihood is kept (ties: the first).
// The result depends on the options and the table only, not on o.threads.
Status learn_mixture(const SampleTable &t, const LearnResult &single, const EmOptions &o,
                     EmResult &r);
