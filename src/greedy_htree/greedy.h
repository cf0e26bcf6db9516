// The greedy construction of the hypertree.
#pragma once

#include "std/int_vec.h"

// Builds the hypertree: queues every maximal hyperedge with its accumulated
// weight, applies the seed, then offers the heaviest one to add_hedge until
// nv-k have been accepted.
void compute();
// The sum of the weights of the subsets of hv (of at least two vertices)
// that extend sub by elements of hv from position i on.
double compute_acc_weight(int i, IntVec &sub, const IntVec &hv);
