// Learning the best decomposable model of a table: the structure from
// scores of the counts (the greedy hypertree, improved by the local search,
// then thinned), and the choice of the width k, of the score that picks the
// structure and of the smoothing of the tables by held-out log-likelihood
// on deterministic folds of the rows; the chosen way is then applied to all
// rows.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/int_vec.h"
#include "entropy/scores.h"
#include "formats/samples.h"
#include "hypertree/whgraph.h"
#include "model/model.h"

// How a structure is chosen: the score of its weights and whether it is
// thinned.
struct StructureWay {
  ScoreForm form;
  bool thin = false;
  // With thin: the stepwise search starts from the greedy hypertree of the
  // weights improved by the local search, not from the structure of width
  // k-1.
  bool greedy_start = false;
};

// "bdeu(ess=1)/stepwise", "bic/stepwise", "ll(alpha=1)/greedy",
// "ll(alpha=0.3)/greedy+stepwise": the score, then how the structure is
// searched (stepwise: edges added and deleted while the score gains, from
// the structure of width k-1; greedy: the greedy hypertree as it is;
// greedy+stepwise: the stepwise search from the greedy hypertree improved by
// the local search).
std::string way_name(const StructureWay &w);
// "alpha=0.1", "bdeu=10", "ml".
std::string estimator_name(const Estimator &e);

struct LearnOptions {
  int k = 0;      // 0: chosen
  int k_max = 0;  // 0: from the table's size
  // Fixed by the user, else chosen.
  bool score_given = false;
  ScoreForm::Kind score = ScoreForm::bdeu;
  bool estimator_given = false;
  Estimator estimator;
  double ess = 1;       // the prior of the bdeu score
  bool improve = true;  // the local search and the thinning
  int folds = 0;        // 0: by the table's size (default_folds)
  int repeats = 0;      // splits of the rows into folds; 0: by the table's size
  int threads = 1;
  double time_limit = 0;  // seconds for the whole run, 0: none
  // The wide way (learn/wide.h), which never scores most sets of columns:
  // -1 never, 1 always, 0 when the table is too wide for every set of k+1
  // columns to be scored.
  int wide = 0;
};

// The score of kind with the entropies of counts smoothed as e smooths the
// tables (none for maximum likelihood).
ScoreForm smoothed_form(ScoreForm::Kind kind, const Estimator &e);

// The structure score of the weights as they are, without --improve (as
// whgraph_from_data and greedy_htree give the tree): the score given (else
// the log-likelihood), its counts smoothed as the estimator given smooths
// them (else with 1 added to every cell); BDeu's own prior as it is.
ScoreForm plain_form(const LearnOptions &o);

// The structure scores that --improve searches with: the one given, else
// the log-likelihood, BIC and BDeu.
std::vector<ScoreForm::Kind> improve_kinds(const LearnOptions &o);

// The estimates of the tables that the folds try with every way: the one
// the user gave, else Lidstone 3, 1, 0.3, 0.1, 0.03 and BDeu 1, 10.
std::vector<Estimator> estimator_grid(const LearnOptions &o);

// The standard error of the mean of d, which it sets mean to (INFINITY
// with fewer than two values): the noise of a difference between two
// candidates, d their differences on folds, blocks or rows held out.
double standard_error(const std::vector<double> &d, double &mean);

// One way of fitting that the folds scored.
struct Candidate {
  int k = 0;
  StructureWay way;
  Estimator estimator;
  double heldout = 0;         // mean held-out log-likelihood of a row
  std::vector<double> folds;  // by fold: the mean of its held-out rows
};

// The candidate of most held-out score (ties: the first), and the Chow-Liu
// tree among them (k = 1, kept whole, counts and tables smoothed by 1; the
// last such), -1 if none.
int best_candidate(const std::vector<Candidate> &c);
int chow_liu_candidate(const std::vector<Candidate> &c);

struct LearnResult {
  Model model;
  int k = 0;
  std::vector<IntVec> edges;  // the hyperedges, in the order of the htree file
  StructureWay way;
  std::vector<Candidate> candidates;  // in the order they were scored
  int chosen = -1;                    // index in candidates, -1: none were scored
  // The candidate the choice had to beat by more than its noise (the
  // Chow-Liu tree), -1: none; and whether the best one did.
  int baseline = -1;
  bool baseline_kept = false;
  // The candidate started from the greedy hypertree (scored on fewer
  // folds), -1: none; and the score of the one it had to beat on them.
  int twin = -1;
  double twin_base = 0;
  double true_weight = 0;  // the score of the structure on all rows, by way.form
  int k_max = 0;           // the largest k that was open to the choice
  bool timed_out = false;  // the time limit ended the choice early
  bool wide = false;       // learned the wide way
  std::string why;         // which way was taken and why, one line
};

// r.model: the tables of r.k and r.edges fitted on all rows of t with e,
// checked.
Status fit_chosen(const SampleTable &t, const Estimator &e, LearnResult &r);

// A deterministic split of n rows into folds: fold[i] for row i, each fold
// of n / folds rows or one more, rows spread over the folds by a fixed
// pseudo-random shuffle (tables are often sorted), another for each repeat.
std::vector<int> fold_of_rows(int64_t n, int folds, int repeat = 0);

// The folds and repeats of the choice, where not given (0): 10 folds up to
// 2,000 rows, else 5; 3 repeats up to 500 rows, else 1.
void default_folds(int64_t n, int &folds, int &repeats);

// The largest k worth considering for a table: no more than its columns
// less one, and no more than counting the subsets of k+1 columns of every
// row stays within a fixed budget of work and memory.
int default_k_max(const SampleTable &t);

// Learns the model. stage(text) reports what is being done, for a
// progress line.
Status learn_model(const SampleTable &t, const LearnOptions &o, LearnResult &r,
                   const std::function<void(const std::string &)> &stage = nullptr);

// The scores f (by rank in idx) of every subset of the table's columns
// that idx ranks, one vector per way, from one pass of counting.
std::vector<std::vector<double>> structure_scores(const SampleTable &t, const SubsetRanks &idx,
                                                  const std::vector<StructureWay> &ways,
                                                  int threads);
