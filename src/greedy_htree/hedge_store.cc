/*
 * Defines the one rank converter that Hedges and Invhedges share for vertex lists.
 */
#include "greedy_htree/hedge_store.h"

SubsetRanks subset_ranks;
