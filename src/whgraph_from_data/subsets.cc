#include "whgraph_from_data/subsets.h"

#include <limits.h>

#include "greedy_htree/hedge_store.h"
#include "std/check.h"

void SubsetIndex::init(int nv_, int m_) {
  CHECK_WHY("void SubsetIndex::init(int, int)", nv_ >= 0 && m_ >= 0 && subset_count(nv_, m_) >= 0,
            "nv = %d, m = %d", nv_, m_);
  nv = nv_;
  m = m_;
  // Every C(a, b) with a <= nv, b <= m is at most the number of subsets.
  binom.assign(nv + 1, std::vector<int64_t>(m + 1, 0));
  for (int a = 0; a <= nv; a++) {
    binom[a][0] = 1;
    for (int b = 1; b <= m && b <= a; b++)
      binom[a][b] = binom[a - 1][b - 1] + (b <= a - 1 ? binom[a - 1][b] : 0);
  }
  offset.assign(m + 2, 0);
  for (int s = 0; s <= m; s++) offset[s + 1] = offset[s] + binom[nv][s];
}

int64_t SubsetIndex::rank(const int *v, int s) const {
  // Among the s-subsets in lexicographic order, the one starting v[0]..v[s-1]
  // is preceded by all but the sum of C(nv-1-v[i], s-i) of them, counted from
  // the end.
  int64_t tail = 0;
  for (int i = 0; i < s; i++) tail += binom[nv - 1 - v[i]][s - i];
  return offset[s] + binom[nv][s] - 1 - tail;
}

int SubsetIndex::unrank(int64_t r, int *v) const {
  int s = 0;
  while (r >= offset[s + 1]) s++;
  int64_t left = r - offset[s];  // subsets to skip within size s
  int x = 0;
  for (int i = 0; i < s; i++) {
    // Subsets whose i-th vertex is x number C(nv-1-x, s-1-i).
    while (left >= binom[nv - 1 - x][s - 1 - i]) {
      left -= binom[nv - 1 - x][s - 1 - i];
      x++;
    }
    v[i] = x++;
  }
  return s;
}

bool next_subset(int *v, int s, int nv) {
  int i = s - 1;
  while (i >= 0 && v[i] == nv - s + i) i--;
  if (i < 0) return false;
  v[i]++;
  for (int j = i + 1; j < s; j++) v[j] = v[j - 1] + 1;
  return true;
}
