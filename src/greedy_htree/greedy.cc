#include "greedy_htree/greedy.h"

#include <stdint.h>

#include <iostream>

#include "greedy_htree/run_state.h"
#include "std/check.h"

// The sum over the subsets of hv[i..] added to a list of len elements whose
// colexicographic part of the rank is colex: the subsets with hv[i] first,
// then those without, and the two sums added as b + a in this order, so that
// every machine rounds the same way. Ranks are carried along instead of
// being computed per subset.
static double acc_weight(int i, int len, int64_t colex, const IntVec &hv) {
  if (i == (int)hv.size())
    return len < 2 ? 0 : weights.at_rank(subset_ranks.offset(len) + (int)colex);
  double a = 0 + acc_weight(i + 1, len + 1, colex + subset_ranks.binom(hv[i], len + 1), hv);
  double b = acc_weight(i + 1, len, colex, hv);
  return b + a;
}

double compute_acc_weight(int i, IntVec &sub, const IntVec &hv) {
  int64_t colex = 0;
  for (size_t j = 0; j < sub.size(); j++) colex += subset_ranks.binom(sub[j], (int)j + 1);
  return acc_weight(i, (int)sub.size(), colex, hv);
}

// compute_acc_weight(0, {}, hv) without recursion, for lists of at most 16
// vertices. The recursion's sum at position i over the choices made before
// it (a mask of the earlier elements) is b + a, with b the sum without
// hv[i] and a = 0 + the sum with it; evaluating that level by level from
// the last position up performs the same additions on the same values, so
// the result is the same double. The weights are gathered first, so that
// their loads overlap.
static double acc_weight_of_list(const IntVec &hv) {
  int n = (int)hv.size();
  if (n > 16) {
    IntVec sub;
    return compute_acc_weight(0, sub, hv);
  }
  static std::vector<double> value;
  static std::vector<int64_t> colex;
  static std::vector<int> count;
  size_t full = (size_t)1 << n;
  value.resize(full);
  colex.resize(full);
  count.resize(full);
  colex[0] = 0;
  count[0] = 0;
  value[0] = 0;
  for (size_t mask = 1; mask < full; mask++) {
    int high = 63 - __builtin_clzll(mask);
    size_t rest = mask & ~((size_t)1 << high);
    count[mask] = count[rest] + 1;
    colex[mask] = colex[rest] + subset_ranks.binom(hv[high], count[mask]);
    value[mask] = count[mask] < 2
                      ? 0
                      : weights.at_rank(subset_ranks.offset(count[mask]) + (int)colex[mask]);
  }
  for (int i = n - 1; i >= 0; i--) {
    size_t bit = (size_t)1 << i;
    for (size_t mask = 0; mask < bit; mask++) value[mask] = value[mask] + (0 + value[mask | bit]);
  }
  return value[0];
}

void compute() {
  pq.allocate(nh);
  // Pushed in ascending index order: among equal priorities this makes the
  // lowest index the first pick.
  IntVec hv;
  for (int i = 0; i < nh; i++) {
    if (hedges.size_of(i) != k + 1) continue;
    hedges.get(i, hv);
    pq.push(i, acc_weight_of_list(hv));
  }
  incid_maxh.assign(nv, IntSet());
  if (!hseed_file.empty()) read_hseed(hseed_file);

  while (!pq.empty() && nkh < nv - k) {
    int x = pq.top();
    double p = pq.top_priority();
    pq.pop();
    if (add_hedge(x, p) && log_debug)
      std::cout << "picked " << hedges[x] << "; add " << p << " weight" << std::endl;
    nremovedh++;  // a refused hyperedge is not offered again
  }
  CHECK("void compute()", nkh == nv-k);
}
