// The coverage update of the queued priorities after a maximal hyperedge
// has joined the hyperforest.
#pragma once

#include "std/int_vec.h"

// Flags the subsets of 2 to k vertices of the newly added maximal hyperedge
// hv that were not covered yet, and lowers by each one's weight every queued
// maximal hyperedge that contains it.
void subhedges_effect(int i, IntVec &sub, const IntVec &hv);
// Lowers by w every queued maximal hyperedge that contains s, in ascending
// lexicographic order of their vertex lists.
void extend_subhedge(int i, IntVec &s, int v, IntVec &ext, double w);
