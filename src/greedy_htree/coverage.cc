#include "greedy_htree/coverage.h"

#include <stdint.h>

#include <vector>

#include "greedy_htree/run_state.h"
#include "std/check.h"

void subhedges_effect(int i, IntVec &sub, const IntVec &hv) {
  if (i == (int)hv.size()) {
    int n = (int)sub.size();
    if (n < 2 || n > k) return;
    int rank = subset_ranks.rank(sub);
    int s = invhedges.at_rank(rank);
    if (in_hforest[s]) return;  // its weight was taken off already
    IntVec ext;
    extend_subhedge(0, sub, 0, ext, weights.at_rank(rank));
    in_hforest[s] = true;
    return;
  }
  // Subsets with hv[i] before those without: the order of the priority
  // changes decides later ties.
  sub.push_back(hv[i]);
  subhedges_effect(i + 1, sub, hv);
  sub.pop_back();
  subhedges_effect(i + 1, sub, hv);
}

// extend_subhedge with the rank of ext carried along as its sum of terms
// (ext grows to k+1 vertices, so each vertex's place from the end is known
// when it is appended), and without the branches that cannot reach k+1
// vertices any more (which reach no hyperedge, so the order of those
// reached is unchanged).
static void extend(int i, const IntVec &s, int v, int len, int64_t sum, double w) {
  int sn = (int)s.size();
  if (sn - i + len > k + 1) return;  // the rest of s would not fit
  if (len == k + 1) {
    CHECK("void extend_subhedge(int, IntVec &, int, IntVec &, double)", i == sn);
    int t = invhedges.at_rank(subset_ranks.rank_from_sum(k + 1, sum));
    if (pq.contains(t)) pq.decrease_priority(t, pq.get_priority(t) - w);
    return;
  }
  if (nv - v < k + 1 - len) return;
  bool m = i < sn && v == s[i];
  extend(m ? i + 1 : i, s, v + 1, len + 1, sum + subset_ranks.term(v, k + 1 - len), w);
  if (!m) extend(i, s, v + 1, len, sum, w);  // a vertex of s is never left out
}

// Every (k+1)-vertex superset of s (ascending, at most k vertices), in
// lexicographic order: the order in which extend reaches them, since it
// tries each vertex in the set before leaving it out. The extra vertices
// run through the combinations of the vertices not in s in lexicographic
// order, which orders the merged lists the same way (two of them differ
// first at the least vertex in one and not the other, never a vertex of s).
static void extend_all(const IntVec &s, double w) {
  const int hedge_size = k + 1, n = (int)s.size(), q = hedge_size - n;  // q extra vertices
  std::vector<int> rest, c;
  for (int v = 0, i = 0; v < nv; v++) {
    if (i < n && s[i] == v)
      i++;
    else
      rest.push_back(v);
  }
  const int nrest = (int)rest.size();
  if (q > nrest) return;
  c.resize(q);  // the extra vertices' places in rest, ascending
  for (int j = 0; j < q; j++) c[j] = j;
  for (;;) {
    int64_t sum = 0;
    for (int pos = 0, a = 0, b = 0; pos < hedge_size; pos++) {
      int x = b == q || (a < n && s[a] < rest[c[b]]) ? s[a++] : rest[c[b++]];
      sum += subset_ranks.term(x, hedge_size - pos);
    }
    int t = invhedges.at_rank(subset_ranks.rank_from_sum(hedge_size, sum));
    if (pq.contains(t)) pq.decrease_priority(t, pq.get_priority(t) - w);
    int j = q - 1;
    while (j >= 0 && c[j] == nrest - q + j) j--;
    if (j < 0) return;
    c[j]++;
    for (int l = j + 1; l < q; l++) c[l] = c[l - 1] + 1;
  }
}

void extend_subhedge(int i, IntVec &s, int v, IntVec &ext, double w) {
  if (i == 0 && v == 0 && ext.empty() && (int)s.size() <= k) return extend_all(s, w);
  int64_t sum = 0;
  for (size_t j = 0; j < ext.size(); j++) sum += subset_ranks.term(ext[j], k + 1 - (int)j);
  extend(i, s, v, (int)ext.size(), sum, w);
}
