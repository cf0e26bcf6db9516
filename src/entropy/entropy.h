// Empirical entropies, in nats, of the joint values of every set of at most
// m variables of a sample table.
//
// A subset's joint values are counted by extending the joint values of its
// prefix (all its vertices but the last) with the last column. Each prefix
// is renumbered densely (0..d-1 in the lexicographic order of its value
// tuples, d <= n), so an extension's codes stay below d * ncat(last)
// whatever the number of categories of the prefix. Counts go into a direct
// array when that range is small enough, into per-cell bit sets and
// popcounts when the cells are very few, and through a sort otherwise. All
// three visit the cells in the same order (lexicographic in the value
// tuples), so a subset's entropy is the same double whichever way it was
// counted, and each subset is computed by one thread alone: the results do
// not depend on the number of threads.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "formats/samples.h"
#include "hypertree/subset_ranks.h"

// How many cells of a subset's joint values hold each count: all that a
// statistic of the counts that does not depend on their order needs.
class CountProfile {
 public:
  void clear();
  void add(uint64_t count) {
    if (count < kSmall) {
      if (small_[count]++ == 0) touched_.push_back((uint32_t)count);
    } else {
      large_.push_back(count);
    }
    cells_++;
  }
  // Calls f(count, cells) for each count that some cell holds, in
  // ascending order of count.
  void for_each(const std::function<void(uint64_t, uint64_t)> &f);
  uint64_t cells() const { return cells_; }  // cells with a count

 private:
  static const uint64_t kSmall = 1024;
  std::vector<uint64_t> small_ = std::vector<uint64_t>(kSmall, 0);
  std::vector<uint32_t> touched_;
  std::vector<uint64_t> large_;
  uint64_t cells_ = 0;
};

// A statistic of every subset S of the table's columns besides its
// entropy, from the cell counts of S. M(S): the cells S has, the product of
// its columns' categories (the categories the table declares, seen or not).
// - lidstone_entropy: the entropy, in nats, of the estimate (c + a) / (n +
//   a M) of every cell, a the pseudo-count;
// - bdeu_entropy: the same with the pseudo-count a / M, a the equivalent
//   sample size;
// - bdeu_marginal: the log marginal likelihood of the samples' values of S
//   under a symmetric Dirichlet prior of total a (a / M a cell):
//   lgamma(a) - lgamma(a + n) + sum over cells of lgamma(a / M + c) -
//   lgamma(a / M). For a decomposable model, the sum of these over its
//   cliques less the sum over its separators is its BDeu score.
struct CellStatistic {
  enum Kind { lidstone_entropy, bdeu_entropy, bdeu_marginal } kind = lidstone_entropy;
  double a = 1;
};

// The statistic of a subset whose cells hold the counts of profile (n
// samples in all, cells_total cells).
double cell_statistic(const CellStatistic &st, CountProfile &profile, int64_t n,
                      double cells_total);

struct CountConfig {
  // Largest range of joint codes counted in a direct array; 0: chosen from
  // the sample count.
  int64_t array_limit = 0;
  // Largest number of cells counted with bit sets; 0: never.
  int64_t bitset_cells = 64;
  // Worker threads (at least 1); fewer run when their buffers would take
  // more than scratch_budget bytes together.
  int threads = 1;
  // Rows counted a block at a time (rounded up to a multiple of 64), so
  // that no worker holds a code a row; 0: 8192; negative: whole columns
  // only. Neither changes a result.
  int64_t block_rows = 0;
  // Bytes for the workers' buffers and for the bit sets (each); 0: as many
  // as the table's codes take, at least 32 MB.
  int64_t scratch_budget = 0;
  // Subsets of fewer vertices than this (but one less than the largest,
  // which the counting passes through anyway) are left at 0; for a caller
  // that has them from a smaller run.
  int min_size = 0;
  // Statistics to compute besides the entropies.
  std::vector<CellStatistic> statistics;
};

// The entropies of every subset, and each statistic asked for, by rank.
struct SubsetStatistics {
  std::vector<double> h;
  std::vector<std::vector<double>> extra;  // by statistic, then by rank
};

// H of every subset of at most idx.max_size() variables, indexed by rank in idx
// (idx.nv() == t.nv). While the workers run, the calling thread calls
// progress (if given) a few thousand times a second with the number of
// subsets done and their total.
std::vector<double> subset_entropies(
    const SampleTable &t, const SubsetRanks &idx, const CountConfig &cfg,
    const std::function<void(int64_t, int64_t)> &progress = nullptr);

// The entropy of counts c[0..], in the given order: log(n) - sum c log c / n.
double entropy_of_counts(const std::vector<uint32_t> &counts);

// subset_entropies with cfg.statistics besides: every value is the same
// double whatever the threads.
SubsetStatistics subset_statistics(const SampleTable &t, const SubsetRanks &idx,
                                   const CountConfig &cfg,
                                   const std::function<void(int64_t, int64_t)> &progress = nullptr);

// The number of cells of the columns v[0..s): the product of their
// categories, as a double.
double cells_of(const SampleTable &t, const int *v, int s);

// The Moebius transform of f (by rank in idx) at S = v[0] < ... < v[s-1]:
// the sum over the subsets g of S of (-1)^(|S|-|g|) f(g), in the order of
// their bit masks over the positions of S.
double moebius_of(const SubsetRanks &idx, const std::vector<double> &f, const int *v, int s);
