// The cell counts of subsets of a table's columns, for a table counted in
// pieces: split by rows (each block of rows counted alone and the counts
// added, since every count is a sum over rows) or by subsets (each block of
// subsets counted on all rows). The codes must be the same in every piece:
// category c of column v is c in every block of rows.
//
// A cell of subset v[0] < ... < v[s-1] is known by its key, the
// mixed-radix number of its codes (c[0] most significant, the radix of
// position i the categories of v[i]), so keys ascend in the lexicographic
// order of the value tuples: the order in which subset_statistics visits
// the cells. Statistics computed from summed counts (subset_count_statistics)
// are therefore the very doubles subset_statistics gives on the whole table.
#pragma once

#include <stdint.h>

#include <vector>

#include "base/error.h"
#include "entropy/entropy.h"
#include "formats/samples.h"
#include "hypertree/subset_ranks.h"

// The cells with a count of some subsets: subset j (rank ranks[j]) holds
// the cells offsets[j] to offsets[j+1], keys ascending, each count above 0.
struct SubsetCounts {
  std::vector<int32_t> ranks;  // ascending
  std::vector<int64_t> offsets;
  std::vector<uint64_t> keys;
  std::vector<uint64_t> counts;
};

// Which subsets of idx a block counts: the prefixes of p = idx.max_size() -
// 1 columns of index first to last - 1 (in rank order among the subsets of p
// columns), each prefix and all its extensions by a later column, and with
// small also every subset of fewer than p columns. first = 0, last = -1 and
// small: all of them.
struct SubsetBlock {
  int64_t first = 0, last = -1;
  bool small = true;
};

// The number of prefixes that SubsetBlock's indices run over.
int64_t subset_prefixes(const SubsetRanks &idx);

// Counts the cells of the block's subsets on all rows of t (its ncat the
// categories of every column, the same in every piece), on threads threads.
// An Error when a subset of idx.max_size() columns has more than 2^63 cells
// (their keys would not fit in 64 bits) or t has 2^32 rows or more.
Status count_subsets(const SampleTable &t, const SubsetRanks &idx, const SubsetBlock &block,
                     int threads, SubsetCounts &out);

// The counts of a and b added, cell by cell (the same subsets in both).
Status add_subset_counts(const SubsetCounts &a, const SubsetCounts &b, SubsetCounts &out);

// The entropy (h) and each statistic (extra[i]) of every subset of c, by
// position in c.ranks, for n rows in all and ncat categories a column:
// the doubles subset_statistics computes from the same counts.
void subset_count_statistics(const SubsetCounts &c, const SubsetRanks &idx, int64_t n,
                             const std::vector<uint32_t> &ncat,
                             const std::vector<CellStatistic> &stats, std::vector<double> &h,
                             std::vector<std::vector<double>> &extra);
