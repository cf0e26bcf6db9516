#include "greedy_htree/greedy.h"
#include "greedy_htree/run_state.h"
#include "std/check.h"

void subhedges_effect(int i, IntVec &sub, const IntVec &hv) {
  if (i == (int)hv.size()) {
    int n = (int)sub.size();
    if (n < 2 || n > k) return;
    int s = invhedges[sub];
    if (in_hforest[s]) return;  // its weight was taken off already
    IntVec ext;
    extend_subhedge(0, sub, 0, ext, weights[s]);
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

void extend_subhedge(int i, IntVec &s, int v, IntVec &ext, double w) {
  int sn = (int)s.size();
  if (sn - i + (int)ext.size() > k + 1) return;  // the rest of s would not fit
  if ((int)ext.size() == k + 1) {
    CHECK("void extend_subhedge(int, IntVec &, int, IntVec &, double)", i == sn);
    int t = invhedges[ext];
    if (pq.contains(t)) pq.decrease_priority(t, pq.get_priority(t) - w);
    return;
  }
  if (v >= nv) return;
  bool m = i < sn && v == s[i];
  ext.push_back(v);
  extend_subhedge(m ? i + 1 : i, s, v + 1, ext, w);
  ext.pop_back();
  if (!m) extend_subhedge(i, s, v + 1, ext, w);  // a vertex of s is never left out
}
