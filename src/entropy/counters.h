// What the counting of the whole table and the counting in pieces share:
// counting the cells of rows into arrays of counters, and the bit sets of a
// table's columns of few categories.
#pragma once

#include <stdint.h>

#include <vector>

#include "formats/samples.h"

// Adds the cells pref[i] * r + x[i] (pref null: x[i]) of n rows to cnt;
// with four, spread over four sets of counters q apart (q at least every
// cell), so that runs of equal codes do not wait on each other's
// increments: merge_sets folds them into the first.
template <class P, class X>
inline void count_into(uint32_t *cnt, uint64_t q, bool four, const P *pref, const X *x, uint64_t r,
                       int64_t n) {
  int64_t i = 0;
  if (pref) {
    if (four)
      for (; i + 4 <= n; i += 4) {
        cnt[pref[i] * r + x[i]]++;
        cnt[q + pref[i + 1] * r + x[i + 1]]++;
        cnt[2 * q + pref[i + 2] * r + x[i + 2]]++;
        cnt[3 * q + pref[i + 3] * r + x[i + 3]]++;
      }
    for (; i < n; i++) cnt[pref[i] * r + x[i]]++;
  } else {
    if (four)
      for (; i + 4 <= n; i += 4) {
        cnt[x[i]]++;
        cnt[q + x[i + 1]]++;
        cnt[2 * q + x[i + 2]]++;
        cnt[3 * q + x[i + 3]]++;
      }
    for (; i < n; i++) cnt[x[i]]++;
  }
}

// Folds the four sets of counters of q cells into the first, leaving the
// others at 0.
inline void merge_sets(uint32_t *cnt, uint64_t q) {
  for (uint64_t c = 0; c < q; c++) {
    cnt[c] += cnt[q + c] + cnt[2 * q + c] + cnt[3 * q + c];
    cnt[q + c] = cnt[2 * q + c] = cnt[3 * q + c] = 0;
  }
}

// acc[c * r + z] += the popcount of pb[c] & bv[z] over nw words, for the d
// prefix cells' bit sets pb (stride words apart) and a column's r sets bv
// (words apart); with the popcount instruction where the machine has it.
void add_popcounts(const uint64_t *pb, int64_t stride, uint64_t d, const uint64_t *bv,
                   int64_t words, uint64_t r, int64_t nw, uint32_t *acc);

// The bit sets of the rows of t's columns of at most max_categories
// categories, the fewest first, as many as take at most cap bytes in all:
// bits[v] holds ncat[v] sets of (n + 63) / 64 words each, category by
// category, or nothing. Built on up to threads threads.
std::vector<std::vector<uint64_t>> column_bit_sets(const SampleTable &t, uint64_t max_categories,
                                                   uint64_t cap, int threads);
