// The true weight of a set of hyperedges of a whgraph: every one-vertex
// weight, and the weight of every subset of 2 or more vertices that lies in
// one of the hyperedges, each subset once however many hyperedges hold it.
#pragma once

#include <vector>

#include "base/int_vec.h"
#include "hypertree/whgraph.h"

// edges: ascending vertex lists of at most k+1 vertices. Summed in rank
// order, one-vertex subsets first, with extra precision, so that every
// program that reports the weight of a hypertree prints the same double.
double true_weight(const Whgraph &g, const std::vector<IntVec> &edges);
