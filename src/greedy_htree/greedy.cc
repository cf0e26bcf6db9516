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

void compute() {
  pq.allocate(nh);
  // Pushed in ascending index order: among equal priorities this makes the
  // lowest index the first pick.
  IntVec sub, hv;
  for (int i = 0; i < nh; i++) {
    if (hedges.size_of(i) != k + 1) continue;
    hedges.get(i, hv);
    pq.push(i, compute_acc_weight(0, sub, hv));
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
