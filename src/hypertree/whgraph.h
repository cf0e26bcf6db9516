// A weighted hypergraph as a value: the counts of its header, the vertex
// list and the weight of every record, and the sums the report shows. The
// whgraph reader (formats/whgraph_file.h) fills one; the greedy
// construction, the checks, the true weight and the search read it.
//
// A complete file holds every vertex subset of 0 to k+1 vertices exactly
// once, so a vertex list is known by its rank among those subsets (ranks),
// and weights are kept by rank (hedge_store.h).
#pragma once

#include "base/int_vec.h"
#include "hypertree/hedge_store.h"
#include "hypertree/subset_ranks.h"

struct Whgraph {
  Whgraph() = default;
  // Large, and its tables are filled in place: moved only as a whole.
  Whgraph(const Whgraph &) = delete;
  Whgraph &operator=(const Whgraph &) = delete;
  Whgraph(Whgraph &&) = default;
  Whgraph &operator=(Whgraph &&) = default;

  int nv = 0, nh = 0, k = 0;  // the header: vertices, records, width
  SubsetRanks ranks;          // of the vertex lists of at most k+1 vertices
  Hedges hedges;              // by record (hyperedge index): its vertex list
  Weights weights;            // by rank: the weight
  Invhedges invhedges;        // by rank: the record
  // The sums of all the weights and of the one-vertex weights, in record order.
  double whgraph_weight = 0, singleton_weight = 0;

  void vertices(int h, IntVec &out) const { hedges.get(h, out, ranks); }
  IntVec vertices(int h) const {
    IntVec v;
    hedges.get(h, v, ranks);
    return v;
  }
  int size_of(int h) const { return hedges.size_of(h, ranks); }
  double weight_at_rank(int rank) const { return weights.at_rank(rank); }
  double weight_of(int h) const { return weights.at_rank(hedges.rank_of(h, ranks)); }
  // The record of an ascending vertex list, or -1.
  int find(const IntVec &sorted) const { return invhedges.find_rank(ranks.rank(sorted)); }
};
