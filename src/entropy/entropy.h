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

struct CountConfig {
  // Largest range of joint codes counted in a direct array; 0: chosen from
  // the sample count.
  int64_t array_limit = 0;
  // Largest number of cells counted with bit sets; 0: never.
  int64_t bitset_cells = 32;
  // Worker threads (at least 1); fewer run when their buffers would take
  // more than scratch_budget bytes together.
  int threads = 1;
  // Bytes for the workers' buffers and for the bit sets (each); 0: as many
  // as the table's codes take, at least 32 MB.
  int64_t scratch_budget = 0;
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

// The weight of a whgraph record from the entropies h (by rank in idx):
// w(S) = sum over the subsets g of S of (-1)^(|S|-|g|) f(g), f = -H, for
// S = v[0] < ... < v[s-1]; the subsets g are taken in the order of their bit
// masks over the positions of S.
double moebius_weight(const SubsetRanks &idx, const std::vector<double> &h, const int *v, int s);
