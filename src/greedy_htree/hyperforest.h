// The hyperforest's record of its maximal hyperedges (incid_maxh, leaves)
// and the Graham reduction that decides whether an offered hyperedge keeps
// it acyclic.
#pragma once

#include <vector>

#include "hash/int_set.h"

// Offers the maximal hyperedge h, taken off the queue with priority w. When
// the hyperforest stays acyclic it is added: recorded, flagged, w added to
// hforest_weight, nkh raised, coverage updated; returns whether it was. A
// refused hyperedge is judged on the junction forest; with cross-checks on,
// every offered one is also run through the full reduction and the two
// judgements are compared.
bool add_hedge(int h, double w);
// Records the maximal hyperedge h in an incidence table and its leaf set.
void add_hedge_state(int h, std::vector<IntSet> &incid, IntSet &lv);
