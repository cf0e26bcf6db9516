#include "greedy/greedy.h"

#include <math.h>
#include <stdint.h>

#include "base/alloc.h"
#include "base/progress.h"

GreedyBuilder::GreedyBuilder(const Whgraph &g) : g_(g), nv_(g.nv), nh_(g.nh), k_(g.k) {
  AllocScope scope("the hyperedge store");
  // Every one-vertex hyperedge is in the hyperforest from the start: the
  // records of the ranks of the one-vertex lists.
  in_hforest_.assign(nh_, false);
  for (int r = g.ranks.offset(1); r < g.ranks.offset(2); r++)
    in_hforest_[g.invhedges.at_rank(r)] = true;
  hforest_weight_ = g.singleton_weight;
}

// The sum over the subsets of hv (of at least two vertices) that extend sub
// by elements of hv from position i on, with the weight of each given by
// leaf. The subsets with hv[i] first, then those without; the sum is formed
// as b + a in this order so that every machine rounds the same way.
template <class Leaf>
static double acc_weight_tree(int i, IntVec &sub, const IntVec &hv, const Leaf &leaf) {
  if (i == (int)hv.size()) return sub.size() < 2 ? 0 : leaf(sub);
  sub.push_back(hv[i]);
  double a = 0 + acc_weight_tree(i + 1, sub, hv, leaf);
  sub.pop_back();
  double b = acc_weight_tree(i + 1, sub, hv, leaf);
  return b + a;
}

// acc_weight_tree with every weight, without recursion, for n <= 16
// vertices, on arrays of 2^n entries. The recursion's sum at position i over
// the choices made before it (a mask of the earlier elements) is b + a, with
// b the sum without hv[i] and a = 0 + the sum with it; evaluating that level
// by level from the last position up performs the same additions on the
// same values, so the result is the same double. The weights are gathered
// first, so that their loads overlap.
__attribute__((always_inline)) inline double GreedyBuilder::acc_weight_on(const int *hv, int n,
                                                                          double *value,
                                                                          int64_t *sum,
                                                                          int *count) const {
  const SubsetRanks &ranks = g_.ranks;
  const Weights &weights = g_.weights;
  size_t full = (size_t)1 << n;
  sum[0] = 0;
  count[0] = 0;
  value[0] = 0;
  for (size_t mask = 1; mask < full; mask++) {
    // The lowest element of the subset stands count elements from its end.
    int low = __builtin_ctzll(mask);
    size_t rest = mask & (mask - 1);
    count[mask] = count[rest] + 1;
    sum[mask] = sum[rest] + ranks.term(hv[low], count[mask]);
    value[mask] =
        count[mask] < 2 ? 0 : weights.at_rank(ranks.rank_from_sum(count[mask], sum[mask]));
  }
  for (int i = n - 1; i >= 0; i--) {
    size_t bit = (size_t)1 << i;
    for (size_t mask = 0; mask < bit; mask++) value[mask] = value[mask] + (0 + value[mask | bit]);
  }
  return value[0];
}

// The same for exactly N vertices, N small: the loops unroll, so each
// subset's size and lowest element are constants, and each subset costs a
// term, a subtraction and the weight's load. The sums are formed as above.
template <int N>
__attribute__((always_inline)) inline double GreedyBuilder::acc_weight_fixed(const int *hv) const {
  const SubsetRanks &ranks = g_.ranks;
  const Weights &weights = g_.weights;
  constexpr int full = 1 << N;
  const int64_t *row[N];  // row[i][c]: the term of hv[i] with c elements from it to the end
  for (int i = 0; i < N; i++) row[i] = ranks.binom_row(nv_ - 1 - hv[i]);
  int64_t base[N + 1];  // the rank of an m-list is base[m] minus its terms
  for (int m = 2; m <= N; m++) base[m] = ranks.rank_from_sum(m, 0);
  int64_t sum[full];
  double value[full];
  sum[0] = 0;
  value[0] = 0;
#pragma GCC unroll 32
  for (int mask = 1; mask < full; mask++) {
    const int low = __builtin_ctz(mask), count = __builtin_popcount(mask);
    sum[mask] = sum[mask & (mask - 1)] + row[low][count];
    value[mask] = count < 2 ? 0 : weights.at_rank((int)(base[count] - sum[mask]));
  }
#pragma GCC unroll 8
  for (int i = N - 1; i >= 0; i--) {
    const int bit = 1 << i;
#pragma GCC unroll 16
    for (int mask = 0; mask < bit; mask++) value[mask] = value[mask] + (0 + value[mask | bit]);
  }
  return value[0];
}

__attribute__((always_inline)) inline double GreedyBuilder::acc_weight_of_list(const IntVec &hv) {
  int n = (int)hv.size();
  switch (n) {
    case 2: return acc_weight_fixed<2>(hv.data());
    case 3: return acc_weight_fixed<3>(hv.data());
    case 4: return acc_weight_fixed<4>(hv.data());
    case 5: return acc_weight_fixed<5>(hv.data());
  }
  if (n > 16) {
    IntVec sub;
    return acc_weight_tree(
        0, sub, hv, [this](const IntVec &s) { return g_.weights.at_rank(g_.ranks.rank(s)); });
  }
  AccWeightScratch &t = scratch_;
  size_t full = (size_t)1 << n;
  t.value.resize(full);
  t.sum.resize(full);
  t.count.resize(full);
  return acc_weight_on(hv.data(), n, t.value.data(), t.sum.data(), t.count.data());
}

// The accumulated weight as the coverage update has left it: the same sum
// over the same tree, in which a covered subset of 2 to k vertices counts 0
// if its weight was taken off the queued priorities (a positive one; a
// weight of 0 or below never lowered one, so it still counts).
double GreedyBuilder::uncovered_acc_weight(IntVec &sub, const IntVec &hv) const {
  return acc_weight_tree(0, sub, hv, [this](const IntVec &s) {
    int rank = g_.ranks.rank(s);
    double w = g_.weights.at_rank(rank);
    return (int)s.size() <= k_ && in_hforest_[g_.invhedges.at_rank(rank)] && w > 0 ? 0 : w;
  });
}

// A priority that is not finite: finite weights can still add up to an
// infinite one, and covered subsets would then turn it into NaN, which no
// heap can order.
static Error weight_beyond_range(CheckSite site, int h) {
  Error e = input_error(site, "", 0,
                        "hyperedge %d: the weights of its subsets add up beyond the range of a "
                        "double",
                        h);
  return e;
}

Status GreedyBuilder::fill_queue() {
  {
    AllocScope scope("the priority queue");
    pq_.allocate(nh_);
  }
  // Pushed in ascending index order: among equal priorities this makes the
  // lowest index the first pick.
  IntVec &hv = hv_;
  const Hedges &hedges = g_.hedges;
  const SubsetRanks &ranks = g_.ranks;
  pqueue &pq = pq_;
  const int nh = nh_, m = k_ + 1;
  for (int i = 0; i < nh; i++) {
    if (hedges.size_of(i, ranks) != m) continue;
    progress("queueing", "records", i, nh);
    hedges.get(i, hv, ranks);
    double a = acc_weight_of_list(hv);
    if (!isfinite(a)) return weight_beyond_range(CheckSite::queue_weight_finite, i);
    pq.push(i, a);
  }
  {
    AllocScope scope("the incidence tables");
    incid_maxh_.assign(nv_, IntSet());
    forest_.reset(nv_, k_);
  }
  return Status();
}

Status GreedyBuilder::apply_seed(const std::vector<int> &hyperedges,
                                 const std::vector<int> &records) {
  // A record that closes a cycle with the records before it may be made
  // acyclic by a later one (an htree file lists its hyperedges in record
  // order, not in the order they were chosen). Such a record goes back into
  // the queue and is retried after the last record.
  std::vector<int> deferred, deferred_record;
  for (size_t j = 0; j < hyperedges.size(); j++) {
    int x = hyperedges[j];
    double p = pq_.remove(x);
    if (!add_hedge(x, p)) {
      pq_.push(x, p);
      deferred.push_back(x);
      deferred_record.push_back(records[j]);
    }
  }
  // Retry the deferred records in file order, pass after pass, while a pass
  // adds at least one; each retry takes the hyperedge out again so that its
  // priority reflects everything covered meanwhile.
  while (!deferred.empty()) {
    std::vector<int> still, still_record;
    for (size_t j = 0; j < deferred.size(); j++) {
      int x = deferred[j];
      double p = pq_.remove(x);
      if (add_hedge(x, p)) continue;
      pq_.push(x, p);
      still.push_back(x);
      still_record.push_back(deferred_record[j]);
    }
    if (still.size() == deferred.size())
      return input_error(CheckSite::hseed_cycle, "", 0,
                         "seed record %d: %s closes a cycle with the other seed hyperedges",
                         still_record[0], list_text(g_.vertices(still[0])).c_str());
    deferred.swap(still);
    deferred_record.swap(still_record);
  }
  return Status();
}

// Puts every maximal hyperedge outside the hyperforest back into the empty
// queue, in ascending index order, keyed by what it would add now.
__attribute__((noinline, cold)) Status GreedyBuilder::refill_queue() {
  IntVec hv, sub;
  for (int i = 0; i < nh_; i++) {
    if (g_.size_of(i) != k_ + 1 || in_hforest_[i]) continue;
    g_.vertices(i, hv);
    double a = uncovered_acc_weight(sub, hv);
    if (!isfinite(a)) return weight_beyond_range(CheckSite::refill_weight_finite, i);
    pq_.push(i, a);
  }
  return Status();
}

// Offers the top of the queue to add_hedge until the hypertree is complete
// or the queue is empty. Out of line: both calls share one copy of the
// loop, which is as tight as when run() holds it.
__attribute__((noinline)) void GreedyBuilder::offer_until_dry(const PickListener &on_pick) {
  while (!pq_.empty() && nkh_ < nv_ - k_) {
    int x = pq_.top();
    double p = pq_.top_priority();
    pq_.pop();
    if (!pq_.empty()) g_.hedges.prefetch(pq_.top());  // the next one, while x is judged
    progress("building the hypertree", "hyperedges", nkh_, nv_ - k_);
    if (add_hedge(x, p) && on_pick) {
      progress_clear();
      on_pick(x, p);
    }
    nremovedh_++;  // a refused hyperedge is not offered again in this round
  }
}

Status GreedyBuilder::run(const PickListener &on_pick) {
  // A refused hyperedge may fit once later ones are in, so the queue can run
  // dry short of nv-k; it is then filled again with every maximal hyperedge
  // outside the hyperforest. Only a round that adds nothing ends the run
  // short.
  int before = nkh_;
  offer_until_dry(on_pick);
  while (nkh_ < nv_ - k_ && nkh_ > before) {
    before = nkh_;
    TRY(refill_queue());
    offer_until_dry(on_pick);
  }
  progress_clear();
  if (nkh_ != nv_ - k_) {
    Error e = input_error(CheckSite::tree_complete, "", 0,
                          "the queue ran dry with %d of the nv-k = %d hyperedges", nkh_, nv_ - k_);
    return e;
  }
  return Status();
}

std::vector<IntVec> GreedyBuilder::hypertree() const {
  std::vector<IntVec> edges;
  IntVec hv;
  for (int h = 0; h < nh_; h++) {
    if (!in_hforest_[h] || g_.size_of(h) != k_ + 1) continue;
    g_.vertices(h, hv);
    edges.push_back(hv);
  }
  return edges;
}
