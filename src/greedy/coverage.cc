// The coverage update of the queued priorities after a maximal hyperedge has
// joined the hyperforest: its subsets of 2 to k vertices that were not
// covered yet become covered, and each one's weight is taken off every
// queued maximal hyperedge that contains it.
#include <stdint.h>

#include <vector>

#include "greedy/greedy.h"

void GreedyBuilder::subhedges_effect(int i, IntVec &sub, const IntVec &hv) {
  if (i == (int)hv.size()) {
    int n = (int)sub.size();
    if (n < 2 || n > k_) return;
    int rank = g_.ranks.rank(sub);
    int s = g_.invhedges.at_rank(rank);
    if (in_hforest_[s]) return;  // its weight was taken off already
    lower_supersets(sub, g_.weights.at_rank(rank));
    in_hforest_[s] = true;
    return;
  }
  // Subsets with hv[i] before those without: the order of the priority
  // changes decides later ties.
  sub.push_back(hv[i]);
  subhedges_effect(i + 1, sub, hv);
  sub.pop_back();
  subhedges_effect(i + 1, sub, hv);
}

// Lowers by w every queued maximal hyperedge that contains s (ascending, at
// most k vertices), in ascending lexicographic order of their vertex lists:
// the extra vertices run through the combinations of the vertices not in s
// in lexicographic order, which orders the merged lists the same way (two of
// them differ first at the least vertex in one and not the other, never a
// vertex of s). A weight of 0 or below changes no priority (the queue never
// raises one), but 0 still sifts.
void GreedyBuilder::lower_supersets(const IntVec &s, double w) {
  const SubsetRanks &ranks = g_.ranks;
  const int hedge_size = k_ + 1, n = (int)s.size(), q = hedge_size - n;  // q extra vertices
  std::vector<int> &rest = rest_, &c = combo_;
  rest.clear();
  for (int v = 0, i = 0; v < nv_; v++) {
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
      sum += ranks.term(x, hedge_size - pos);
    }
    int t = g_.invhedges.at_rank(ranks.rank_from_sum(hedge_size, sum));
    if (pq_.contains(t)) pq_.decrease_priority(t, pq_.get_priority(t) - w);
    int j = q - 1;
    while (j >= 0 && c[j] == nrest - q + j) j--;
    if (j < 0) return;
    c[j]++;
    for (int l = j + 1; l < q; l++) c[l] = c[l - 1] + 1;
  }
}
