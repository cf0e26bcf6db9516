#include "hypertree/true_weight.h"

#include <stdint.h>

#include "base/alloc.h"
#include "base/error.h"

double true_weight(const Whgraph &g, const std::vector<IntVec> &edges) {
  // Covered subsets by rank; the subsets of a hyperedge by bit mask.
  AllocScope scope("the covered subsets");
  std::vector<bool> covered(g.nh, false);
  IntVec sub;
  for (const IntVec &e : edges) {
    int s = (int)e.size();
    ENSURE(CheckSite::none, s < 63);
    for (uint64_t mask = 1; mask < (uint64_t)1 << s; mask++) {
      if (!(mask & (mask - 1))) continue;  // fewer than two vertices
      sub.clear();
      for (int i = 0; i < s; i++)
        if (mask >> i & 1) sub.push_back(e[i]);
      covered[g.ranks.rank(sub)] = true;
    }
  }
  long double sum = 0;
  for (int r = g.ranks.offset(1); r < g.nh; r++)
    if (r < g.ranks.offset(2) || covered[r]) sum += g.weights.at_rank(r);
  return (double)sum;
}
