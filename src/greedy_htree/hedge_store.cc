#include "greedy_htree/hedge_store.h"

#include <algorithm>

SubsetRanks subset_ranks;

void SubsetRanks::init(int nv, int k) {
  nv_ = nv;
  maxj_ = std::min(k + 1, nv);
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

int SubsetRanks::rank(const IntVec &sorted) const {
  int m = (int)sorted.size();
  int64_t r = offset_[m];
  for (int i = 0; i < m; i++) r += binom(sorted[i], i + 1);
  return (int)r;
}

void SubsetRanks::unrank(int r, IntVec &out) const {
  int m = size_of(r);
  int64_t left = r - offset_[m];
  out.resize(m);
  int hi = nv_;  // every vertex still to place lies below hi
  for (int i = m - 1; i >= 0; i--) {
    // The largest v in [i, hi) with C(v, i+1) <= left.
    int lo = i, top = hi - 1;
    while (lo < top) {
      int mid = lo + (top - lo + 1) / 2;
      if (binom(mid, i + 1) <= left)
        lo = mid;
      else
        top = mid - 1;
    }
    out[i] = lo;
    left -= binom(lo, i + 1);
    hi = lo;
  }
}
