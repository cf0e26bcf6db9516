#include "greedy_htree/greedy.h"

#include <iostream>

#include "greedy_htree/run_state.h"
#include "std/check.h"

double compute_acc_weight(int i, IntVec &sub, const IntVec &hv) {
  if (i == (int)hv.size()) return sub.size() < 2 ? 0 : weights[invhedges[sub]];
  // The subsets with hv[i] first, then those without; the sum is formed as
  // b + a in this order so that every machine rounds the same way.
  sub.push_back(hv[i]);
  double a = 0 + compute_acc_weight(i + 1, sub, hv);
  sub.pop_back();
  double b = compute_acc_weight(i + 1, sub, hv);
  return b + a;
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
