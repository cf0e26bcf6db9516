// The vertex subsets of at most m of nv vertices, in the order of a complete
// whgraph file: by size, and within a size lexicographically. A subset is
// known by its rank in that order, which indexes the records, their weights
// and the tables built from them.
//
// Through the combinatorial number system the rank of the ascending list
// v0 < v1 < ... < v(s-1) is a sum of one binomial per element: the rank
// within its size is C(nv,s) - 1 - (C(nv-1-v0, s) + C(nv-1-v1, s-1) + ...).
// A lookup by vertex list is then a few additions instead of a hash.
#pragma once

#include <stdint.h>

#include <vector>

#include "base/int_vec.h"

// C(nv,0) + ... + C(nv,m), the number of subsets of at most m of nv
// vertices (the records of a complete file of width m-1), or -1 when it
// exceeds INT_MAX (nv >= 0, m >= 0).
int64_t subset_count(int nv, int m);

class SubsetRanks {
 public:
  // The subsets of at most max_size of nv vertices (sizes above nv hold
  // none); their number must fit in an int (the caller makes sure of it).
  void init(int nv, int max_size);

  int nv() const { return nv_; }
  // The largest size that has a subset: max_size, or nv if that is less.
  int max_size() const { return maxj_; }
  // The number of subsets.
  int count() const { return (int)offset_[maxj_ + 1]; }

  // The rank of an ascending list of at most max_size distinct vertices
  // below nv.
  int rank(const int *sorted, int m) const {
    int64_t sum = 0;
    for (int i = 0; i < m; i++) sum += term(sorted[i], m - i);
    return rank_from_sum(m, sum);
  }
  int rank(const IntVec &sorted) const { return rank(sorted.data(), (int)sorted.size()); }
  // The ascending list of the subset with rank r; returns its size.
  int unrank(int r, int *out) const;
  void unrank(int r, IntVec &out) const;
  // The number of vertices of the subset with rank r.
  int size_of(int r) const {
    int m = 0;
    while (offset_[m + 1] <= r) m++;
    return m;
  }
  // The part of the rank that element v contributes when from_end elements
  // of an m-list (itself included) stand from it to the end of the list.
  int64_t term(int v, int from_end) const { return binom(nv_ - 1 - v, from_end); }
  // The rank of the m-list whose terms add up to sum.
  int rank_from_sum(int m, int64_t sum) const {
    return (int)(offset_[m] + binom(nv_, m) - 1 - sum);
  }
  // The rank of the first subset of m vertices (m up to max_size + 1).
  int offset(int m) const { return (int)offset_[m]; }
  // C(n, j) for 0 <= n <= nv and j >= 0 (0 where j > n).
  int64_t binom(int n, int j) const { return j > maxj_ ? 0 : table_[(size_t)n * (maxj_ + 1) + j]; }
  // The row C(n, 0..max_size) of the table, for callers that read several.
  const int64_t *binom_row(int n) const { return &table_[(size_t)n * (maxj_ + 1)]; }

 private:
  int nv_ = 0, maxj_ = 0;
  std::vector<int64_t> table_;   // binomials, row n, column j
  std::vector<int64_t> offset_;  // offset_[m]: rank of the first subset of m vertices
};

// Steps v[0] < ... < v[s-1] to its lexicographic successor among the
// s-subsets of 0..nv-1; false after the last.
bool next_subset(int *v, int s, int nv);
