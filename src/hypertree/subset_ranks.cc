#include "hypertree/subset_ranks.h"

#include <limits.h>

#include <algorithm>

#include "base/error.h"

int64_t subset_count(int nv, int m) {
  // C(nv, j) from C(nv, j-1), exact; stops as soon as the sum leaves an int,
  // so every product stays below 2^31 * 2^31.
  int64_t sum = 1, c = 1;
  for (int64_t j = 1; j <= m && j <= nv; j++) {
    c = c * (nv - j + 1) / j;
    sum += c;
    if (sum > INT_MAX) return -1;
  }
  return sum;
}

void SubsetRanks::init(int nv, int max_size) {
  ENSURE_WHY(CheckSite::subset_ranks_range,
             nv >= 0 && max_size >= 0 && subset_count(nv, max_size) >= 0, "nv = %d, m = %d", nv,
             max_size);
  nv_ = nv;
  maxj_ = std::min(max_size, nv);
  table_.assign((size_t)(nv + 1) * (maxj_ + 1), 0);
  for (int n = 0; n <= nv; n++) {
    int64_t *row = &table_[(size_t)n * (maxj_ + 1)];
    row[0] = 1;
    if (n > 0) {
      const int64_t *up = row - (maxj_ + 1);
      for (int j = 1; j <= maxj_; j++) row[j] = up[j - 1] + up[j];
    }
  }
  offset_.assign(maxj_ + 2, 0);
  for (int m = 0; m <= maxj_; m++) offset_[m + 1] = offset_[m] + binom(nv, m);
}

int SubsetRanks::unrank(int r, int *out) const {
  int m = size_of(r);
  // The rank within the size counts down the colexicographic rank of the
  // mirrored list u (u = nv-1-v, ascending): find u from the top.
  int64_t left = binom(nv_, m) - 1 - (r - offset_[m]);
  int hi = nv_;  // every u still to place lies below hi
  for (int i = m - 1; i >= 0; i--) {
    // The largest u in [i, hi) with C(u, i+1) <= left.
    int lo = i, top = hi - 1;
    while (lo < top) {
      int mid = lo + (top - lo + 1) / 2;
      if (binom(mid, i + 1) <= left)
        lo = mid;
      else
        top = mid - 1;
    }
    out[m - 1 - i] = nv_ - 1 - lo;
    left -= binom(lo, i + 1);
    hi = lo;
  }
  return m;
}

void SubsetRanks::unrank(int r, IntVec &out) const {
  out.resize(size_of(r));
  unrank(r, out.data());
}

bool next_subset(int *v, int s, int nv) {
  int i = s - 1;
  while (i >= 0 && v[i] == nv - s + i) i--;
  if (i < 0) return false;
  v[i]++;
  for (int j = i + 1; j < s; j++) v[j] = v[j - 1] + 1;
  return true;
}
