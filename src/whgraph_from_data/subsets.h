// Vertex subsets of at most m of nv vertices, in the canonical order of a
// whgraph file: by size, then lexicographic. A subset is known by its rank
// in that order, which indexes the tables of entropies and weights.
#pragma once

#include <stdint.h>

#include <vector>

#include "greedy_htree/hedge_store.h"  // subset_count

struct SubsetIndex {
  int nv = 0, m = 0;
  // binom[a][b] = C(a, b) for a <= nv, b <= m.
  std::vector<std::vector<int64_t>> binom;
  // offset[s]: the rank of the first subset of s vertices; offset[m+1] is
  // the number of subsets.
  std::vector<int64_t> offset;

  // Fails unless the number of subsets fits in an int (see subset_count).
  void init(int nv, int m);
  int64_t count() const { return offset[m + 1]; }
  // The rank of v[0] < ... < v[s-1].
  int64_t rank(const int *v, int s) const;
  // The vertices of the subset of rank r, into v; returns its size.
  int unrank(int64_t r, int *v) const;
};

// Steps v[0] < ... < v[s-1] to its lexicographic successor among the
// s-subsets of 0..nv-1; false after the last.
bool next_subset(int *v, int s, int nv);
