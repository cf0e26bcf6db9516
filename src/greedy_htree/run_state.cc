/*
 * Defines the globals the steps share; reset_run_state repeats their start-up values, so a global
 * added here needs a line there too.
 */
#include "greedy_htree/run_state.h"

int nv = 0, nh = 0, k = 0;

Hedges hedges;
Weights weights;
Invhedges invhedges;

std::vector<bool> in_hforest;
std::vector<IntSet> incid_maxh;
IntSet leaves;
JunctionForest junction_forest;

pqueue pq;

double whgraph_weight = 0, singleton_weight = 0, hforest_weight = 0;

int nkh = 0;
int nremovedh = 0;
int nreductions = 0;
int64_t total_leaves_reduced = 0;

void reset_run_state() {
  nv = nh = k = 0;
  hedges = Hedges();
  weights = Weights();
  invhedges = Invhedges();
  in_hforest.clear();
  incid_maxh.clear();
  leaves = IntSet();
  // Leaves the forest unsized: its reset(nv, k) must run before the next judge or attach.
  junction_forest = JunctionForest();
  pq.allocate(0);
  whgraph_weight = singleton_weight = hforest_weight = 0;
  nkh = nremovedh = nreductions = 0;
  total_leaves_reduced = 0;
}
