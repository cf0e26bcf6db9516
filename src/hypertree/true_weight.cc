#include "hypertree/true_weight.h"

#include <stdint.h>

#include <algorithm>

#include "base/alloc.h"
#include "base/error.h"

double true_weight(const Whgraph &g, const std::vector<IntVec> &edges) {
  // The ranks of the covered subsets, sorted: the sum then takes them in
  // rank order, as a scan of every rank would, at the cost of what the
  // hyperedges cover rather than of every record.
  AllocScope scope("the covered subsets");
  std::vector<int> covered;
  int sub[64];
  for (const IntVec &e : edges) {
    int s = (int)e.size();
    ENSURE(CheckSite::none, s < 63);
    for (uint64_t mask = 1; mask < (uint64_t)1 << s; mask++) {
      if (!(mask & (mask - 1))) continue;  // fewer than two vertices
      int n = 0;
      for (int i = 0; i < s; i++)
        if (mask >> i & 1) sub[n++] = e[i];
      covered.push_back(g.ranks.rank(sub, n));
    }
  }
  std::sort(covered.begin(), covered.end());
  covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
  long double sum = 0;
  const int two = std::min(g.ranks.offset(2), g.nh);
  for (int r = g.ranks.offset(1); r < two; r++) sum += g.weights.at_rank(r);
  for (int r : covered)
    if (r >= two && r < g.nh) sum += g.weights.at_rank(r);
  return (double)sum;
}
