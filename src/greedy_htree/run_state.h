// The run state: every step of a run leaves its results in these globals,
// and the next step reads them (no step hands data on by argument). The
// options the steps read are in tool_options.h.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "greedy_htree/hedge_store.h"
#include "greedy_htree/junction_forest/junction_forest.h"
#include "hash/int_set.h"
#include "pqueue/pqueue.h"

using std::string;

// Counts from the whgraph header (read_whgraph); constant afterwards.
extern int nv, nh, k;

// Hyperedge store, filled by read_whgraph: the vertex list of every record
// (hedges), its weight (weights) and the index from vertex lists back to
// records (invhedges).
extern Hedges hedges;
extern Weights weights;
extern Invhedges invhedges;
inline double weight_of(int h) { return weights.at_rank(hedges.rank_of(h)); }

// Hyperforest: in_hforest flags every hyperedge in it (the one-vertex ones
// from the start; accepted maximal hyperedges and the subsets they cover).
// incid_maxh[v] holds the accepted maximal hyperedges that contain v, and
// leaves the vertices that lie in exactly one of them (add_hedge).
extern std::vector<bool> in_hforest;
extern std::vector<IntSet> incid_maxh;
extern IntSet leaves;
// The accepted maximal hyperedges again, as a junction forest on which
// refused hyperedges are judged (compute sizes it, add_hedge keeps it).
extern JunctionForest junction_forest;

// Maximal hyperedges not yet taken, keyed by accumulated weight (compute).
extern pqueue pq;

// Sums of weights, in record order (read_whgraph), and the weight of the
// hyperforest, which add_hedge raises with every accepted hyperedge.
extern double whgraph_weight, singleton_weight, hforest_weight;

// Counters of the construction, printed by the report.
extern int nkh;                        // maximal hyperedges in the hyperforest
extern int nremovedh;                  // taken off the queue by the greedy loop
extern int nreductions;                // Graham reductions run
extern int64_t total_leaves_reduced;   // leaves taken over all reductions

// Puts the run state (not the options) back to its start-up values, so that
// one process can run several constructions (the unit tests do).
void reset_run_state();
