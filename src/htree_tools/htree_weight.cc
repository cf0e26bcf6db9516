/*
 * Marks, by rank, the subsets of two or more vertices of each hyperedge, then adds the weights of
 * the marked ranks to those of the one-vertex ranks.
 */
#include "htree_tools/htree_weight.h"

#include <stdint.h>

#include "greedy_htree/run_state.h"
#include "std/alloc.h"
#include "std/check.h"

double true_weight(const std::vector<IntVec> &edges) {
  static const char kSig[] = "double true_weight(const std::vector<IntVec> &)";
  // Covered subsets by rank; the subsets of a hyperedge by bit mask.
  AllocScope scope("the covered subsets");
  std::vector<bool> covered(nh, false);
  IntVec sub;
  for (const IntVec &e : edges) {
    int s = (int)e.size();
    CHECK(kSig, s < 63);
    for (uint64_t mask = 1; mask < (uint64_t)1 << s; mask++) {
      // Clearing the lowest bit leaves 0 for a single vertex: 4 & 3 = 0 is skipped, 6 & 5 = 4 is
      // kept.
      if (!(mask & (mask - 1))) continue;  // fewer than two vertices
      sub.clear();
      for (int i = 0; i < s; i++)
        if (mask >> i & 1) sub.push_back(e[i]);
      covered[subset_ranks.rank(sub)] = true;
    }
  }
  long double sum = 0;
  for (int r = subset_ranks.offset(1); r < nh; r++)
    if (r < subset_ranks.offset(2) || covered[r]) sum += weights.at_rank(r);
  return (double)sum;
}
