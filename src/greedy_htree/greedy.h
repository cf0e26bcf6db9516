// The greedy construction of the hypertree, the Graham test that keeps it
// acyclic, and the coverage update of the queued priorities.
#pragma once

#include <string>
#include <vector>

#include "hash/int_set.h"
#include "std/int_vec.h"

using std::string;

// Builds the hypertree: queues every maximal hyperedge with its accumulated
// weight, applies the seed, then offers the heaviest one to add_hedge until
// nv-k have been accepted.
void compute();
// The sum of the weights of the subsets of hv (of at least two vertices)
// that extend sub by elements of hv from position i on.
double compute_acc_weight(int i, IntVec &sub, const IntVec &hv);

// Offers the maximal hyperedge h, taken off the queue with priority w. When
// the hyperforest stays acyclic (Graham reduction) it is added: recorded,
// flagged, w added to hforest_weight, nkh raised, coverage updated; returns
// whether it was.
bool add_hedge(int h, double w);
// When set, every refused hyperedge is also run through the full Graham
// reduction and the two judgements are compared (a failed check if they
// differ); for tests.
extern bool verify_forest_judgement;
// Records the maximal hyperedge h in an incidence table and its leaf set.
void add_hedge_state(int h, std::vector<IntSet> &incid, IntSet &lv);

// Flags the subsets of 2 to k vertices of the newly added maximal hyperedge
// hv that were not covered yet, and lowers by each one's weight every queued
// maximal hyperedge that contains it.
void subhedges_effect(int i, IntVec &sub, const IntVec &hv);
// Lowers by w every queued maximal hyperedge that contains s, in ascending
// lexicographic order of their vertex lists.
void extend_subhedge(int i, IntVec &s, int v, IntVec &ext, double w);

// Adds the seed's maximal hyperedges to the hyperforest, in file order.
void read_hseed(const string &name);

// Writes the htree file and prints the run report.
void output();
