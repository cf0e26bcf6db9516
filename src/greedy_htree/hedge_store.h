// Storage of the hyperedges' vertex lists.
//
// A complete whgraph file holds every vertex subset of 0 to k+1 vertices
// exactly once (the reader makes sure of it), so a vertex list is stored as
// its rank among those subsets: subsets ordered by size, and within a size by
// the combinatorial number system (the sorted list v0 < v1 < ... has the rank
// C(v0,1) + C(v1,2) + ...). A record then costs one int for its list and one
// for the index back from the rank, and a lookup by vertex list is a few
// additions instead of a hash.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "std/int_vec.h"

// Ranks of the vertex subsets of 0..nv-1 with at most k+1 vertices.
class SubsetRanks {
 public:
  // Requires that the number of such subsets fits in an int.
  void init(int nv, int k);
  // The rank of an ascending list of at most k+1 distinct vertices below nv.
  int rank(const IntVec &sorted) const;
  // The ascending list of the subset with rank r.
  void unrank(int r, IntVec &out) const;
  // The number of vertices of the subset with rank r.
  int size_of(int r) const;
  // C(n, j) for 0 <= n <= nv and 0 <= j <= k+1 (0 where j > n).
  int64_t binom(int n, int j) const { return j > maxj_ ? 0 : table_[(size_t)n * (maxj_ + 1) + j]; }

 private:
  int nv_ = 0, maxj_ = 0;       // maxj_ = min(k+1, nv): larger sizes are empty
  std::vector<int64_t> table_;  // binomials, row n, column j
  std::vector<int64_t> offset_; // offset_[m]: rank of the first subset of m vertices
};

extern SubsetRanks subset_ranks;

// hedges: the vertex list of every record, by hyperedge index.
class Hedges {
 public:
  void add(int rank) { ranks_.push_back(rank); }
  int count() const { return (int)ranks_.size(); }
  int rank_of(int h) const { return ranks_[h]; }
  int size_of(int h) const { return subset_ranks.size_of(ranks_[h]); }
  void get(int h, IntVec &out) const { subset_ranks.unrank(ranks_[h], out); }
  IntVec operator[](int h) const {
    IntVec v;
    get(h, v);
    return v;
  }
  void reserve(size_t n) { ranks_.reserve(n); }

 private:
  std::vector<int> ranks_;
};

// invhedges: from a vertex list (by its rank) back to its hyperedge index.
// The table is kept in pages that are allocated when a record falls into
// them, so a header that claims far more records than the file holds costs
// no memory for the claim.
class Invhedges {
 public:
  // Index of the record with this rank, or -1.
  int find_rank(int rank) const {
    size_t p = (size_t)rank >> kPageBits;
    if (p >= pages_.size() || !pages_[p]) return -1;
    return pages_[p][rank & (kPage - 1)];
  }
  int find(const IntVec &sorted) const { return find_rank(subset_ranks.rank(sorted)); }
  void set(int rank, int index);
  // The index of a list every complete file has: a subset of a hyperedge.
  int operator[](const IntVec &sorted) const { return find(sorted); }

 private:
  static const int kPageBits = 10, kPage = 1 << kPageBits;
  std::vector<std::unique_ptr<int[]>> pages_;
};
