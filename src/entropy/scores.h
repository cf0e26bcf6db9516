// Decomposable scores of a model from a table's counts. The log-likelihood
// of a decomposable model is a sum over its cliques less a sum over its
// separators of a function f of vertex sets; so are BIC and the BDeu
// marginal likelihood. The Moebius transform of f (moebius_of) is a whgraph
// whose true weight of a hypertree is the score of the model on it.
#pragma once

#include <string>
#include <vector>

#include "entropy/entropy.h"

struct ScoreForm {
  // ll: the mean log-likelihood of a row, in nats, from the entropies of
  //     the counts (smoothed as below);
  // bic: the total log-likelihood less half the free parameters times
  //     log(rows), from the same entropies: the Bayesian information
  //     criterion on the scale of the log-likelihood;
  // bdeu: the log marginal likelihood of the rows under the BDeu prior of
  //     equivalent sample size ess.
  enum Kind { ll, bic, bdeu } kind = ll;
  // The smoothing of the entropies (ll and bic): none (the counts as they
  // are), Lidstone's alpha in every cell, or BDeu's share ess / cells.
  enum Smoothing { none, lidstone, bdeu_smoothing } smoothing = none;
  double alpha = 0;  // lidstone
  double ess = 1;    // bdeu and bdeu_smoothing
};

// "ll", "bic", "bdeu".
const char *score_name(ScoreForm::Kind kind);

// Adds to cfg.statistics what the score needs besides the plain entropies;
// returns the index of that statistic in SubsetStatistics::extra, or -1.
int request_statistic(const ScoreForm &form, CountConfig &cfg);

// f by rank in idx, for the statistic at index stat (request_statistic's).
std::vector<double> clique_scores(const ScoreForm &form, const SampleTable &t,
                                  const SubsetRanks &idx, const SubsetStatistics &stats, int stat);
