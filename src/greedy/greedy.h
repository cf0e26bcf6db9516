// The greedy construction of a hypertree of width k from a whgraph: every
// maximal hyperedge (k+1 vertices) is queued with its accumulated weight
// (the weights of its subsets of 2 or more vertices that the hyperforest
// does not cover yet), the seed's hyperedges are added first, and then the
// heaviest one is offered again and again, accepted when the hyperforest
// stays acyclic (a Graham reduction), until nv-k are in.
//
// One GreedyBuilder is one run: it owns the queue, the record of the
// accepted hyperedges (by vertex, and the leaves), the junction forest that
// judges refused ones, the scratch of the trials and the counters; it reads
// the whgraph, which must outlive it. The steps are called in this order:
//
//   GreedyBuilder b(g);
//   b.fill_queue();        // the accumulated weight of every maximal hyperedge
//   b.apply_seed(h, r);    // optional: the seed's hyperedges, in file order
//   b.run(on_pick);        // the greedy loop, until nv-k are in
//   b.hypertree();         // the result, in record order
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <vector>

#include "base/error.h"
#include "base/int_vec.h"
#include "base/marker.h"
#include "greedy/int_set.h"
#include "greedy/junction_forest/junction_forest.h"
#include "greedy/pqueue.h"
#include "hypertree/whgraph.h"

// Called with every hyperedge the loop accepts and the weight it brought.
typedef std::function<void(int h, double weight)> PickListener;

class GreedyBuilder {
 public:
  explicit GreedyBuilder(const Whgraph &g);
  GreedyBuilder(const GreedyBuilder &) = delete;
  GreedyBuilder &operator=(const GreedyBuilder &) = delete;

  // Queues every maximal hyperedge with its accumulated weight, in
  // ascending index order (so that among equal priorities the first pick is
  // the lowest index), and sizes the record of the hyperforest. An Error if
  // a priority adds up beyond the range of a double.
  Status fill_queue();
  // Adds the seed's maximal hyperedges in file order (records: the record of
  // the seed file that named each, for the message). One that closes a cycle
  // with those before it goes back into the queue and is retried after the
  // last, pass after pass while a pass adds one; an Error if one never fits.
  Status apply_seed(const std::vector<int> &hyperedges, const std::vector<int> &records);
  // The greedy loop: the heaviest queued hyperedge is offered until nv-k
  // are in. A refused hyperedge may fit once later ones are in, so a queue
  // that runs dry short of nv-k is filled again with every maximal
  // hyperedge outside the hyperforest, keyed by what it would add now. An
  // Error if a round adds nothing (or a refilled priority is not finite).
  Status run(const PickListener &on_pick = nullptr);

  // The accepted maximal hyperedges in record order.
  std::vector<IntVec> hypertree() const;
  // The weight of the hyperforest: the one-vertex weights and what every
  // accepted hyperedge brought in.
  double weight() const { return hforest_weight_; }
  int accepted() const { return nkh_; }                             // maximal hyperedges in
  int taken_off_queue() const { return nremovedh_; }                // by the greedy loop
  int reductions() const { return nreductions_; }                   // Graham reductions run
  int64_t leaves_reduced() const { return total_leaves_reduced_; }  // over all of them
  // Whether the hyperedge h is in the hyperforest (accepted, covered or one vertex).
  bool in_hforest(int h) const { return in_hforest_[h]; }

  // The pieces of a run, for the tests: offers the maximal hyperedge h
  // (out of the queue, with priority w) and adds it when the hyperforest
  // stays acyclic; whether it did.
  bool add_hedge(int h, double w);
  pqueue &queue() { return pq_; }
  const IntSet &leaves() const { return leaves_; }
  const IntSet &incidence(int v) const { return incid_maxh_[v]; }

 private:
  // The trial state of one reduction. The hyperedges that take part are
  // named by local numbers: the accepted ones by their node number in the
  // junction forest, the offered one and every shrunken one by the numbers
  // after those. Each vertex's trial set is copied from the forest when the
  // reduction first touches it. Which member of such a set is met first
  // decides nothing (a leaf's set has one member; the containment test only
  // asks whether some member contains what remains), so plain vectors serve;
  // only the leaf set, whose first member is taken at every step, is an
  // IntSet copied with its exact layout. Kept from one reduction to the
  // next, so that the sets' buffers are reused.
  class Trial {
   public:
    // A new reduction of the forest, whose leaves are leaves.
    void begin(int nv, int k, const JunctionForest &forest, const IntSet &leaves);
    std::vector<int> &operator[](int v) {
      if (!copied_.marked(v)) {
        copied_.mark(v, (uint32_t)used_);
        if (used_ == sets_.size()) sets_.emplace_back();
        sets_[used_++] = forest_->vertex_nodes(v);
      }
      return sets_[copied_.value(v)];
    }
    // A new hyperedge with the given ascending vertices; returns its number.
    int add(const int *v, int n);
    const int *verts(int e) const {
      return e < base_ ? forest_->node_verts(e) : &pool_[start_[e - base_]];
    }
    int size(int e) const { return e < base_ ? k_ + 1 : len_[e - base_]; }

    IntSet leaves;  // the trial copy of the leaf set

   private:
    const JunctionForest *forest_ = nullptr;
    int k_ = 0;
    Marker copied_;                      // by vertex: its set is in sets_, at the mark's value
    std::deque<std::vector<int>> sets_;  // a deque: references stay valid as it grows
    size_t used_ = 0;
    int base_ = 0;
    std::vector<int> start_, len_, pool_;
  };

  // The tables of the accumulated weight of up to 16 vertices, kept from
  // one maximal hyperedge to the next.
  struct AccWeightScratch {
    std::vector<double> value;
    std::vector<int64_t> sum;
    std::vector<int> count;
  };

  double acc_weight_of_list(const IntVec &hv);
  template <int N>
  double acc_weight_fixed(const int *hv) const;
  double acc_weight_on(const int *hv, int n, double *value, int64_t *sum, int *count) const;
  double uncovered_acc_weight(IntVec &sub, const IntVec &hv) const;
  Status refill_queue();
  void offer_until_dry(const PickListener &on_pick);
  bool graham_reduce(int h, const IntVec &hv);
  void record_hedge(const IntVec &hv, int h);
  void subhedges_effect(int i, IntVec &sub, const IntVec &hv);
  void lower_supersets(const IntVec &s, double w);

  const Whgraph &g_;
  const int nv_, nh_, k_;
  std::vector<bool> in_hforest_;    // by hyperedge index
  std::vector<IntSet> incid_maxh_;  // by vertex: the accepted maximal hyperedges that hold it
  IntSet leaves_;                   // the vertices in exactly one of them
  JunctionForest forest_;           // the accepted ones again, on which refused ones are judged
  pqueue pq_;                       // maximal hyperedges not yet taken, by accumulated weight
  Trial trial_;
  AccWeightScratch scratch_;
  IntVec hv_, rest_hv_, sub_;      // scratch lists
  std::vector<int> rest_, combo_;  // scratch of lower_supersets
  double hforest_weight_ = 0;
  int nkh_ = 0, nremovedh_ = 0, nreductions_ = 0;
  int64_t total_leaves_reduced_ = 0;
};
