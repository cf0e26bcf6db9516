#include "greedy_htree/greedy.h"

#include <math.h>
#include <stdint.h>

#include <iostream>

#include "greedy_htree/hseed_reader.h"
#include "greedy_htree/hyperforest.h"
#include "greedy_htree/run_state.h"
#include "greedy_htree/tool_options.h"
#include "std/alloc.h"
#include "std/check.h"
#include "std/progress.h"

// The sum of compute_acc_weight, with the weight of each subset of two or
// more vertices given by leaf. The subsets with hv[i] first, then those
// without; the sum is formed as b + a in this order so that every machine
// rounds the same way.
template <class Leaf>
static double acc_weight_tree(int i, IntVec &sub, const IntVec &hv, const Leaf &leaf) {
  if (i == (int)hv.size()) return sub.size() < 2 ? 0 : leaf(sub);
  sub.push_back(hv[i]);
  double a = 0 + acc_weight_tree(i + 1, sub, hv, leaf);
  sub.pop_back();
  double b = acc_weight_tree(i + 1, sub, hv, leaf);
  return b + a;
}

double compute_acc_weight(int i, IntVec &sub, const IntVec &hv) {
  return acc_weight_tree(i, sub, hv,
                         [](const IntVec &s) { return weights.at_rank(subset_ranks.rank(s)); });
}

// compute_acc_weight(0, {}, hv) without recursion, for n <= 16 vertices,
// on arrays of 2^n entries. The recursion's sum at position i over the
// choices made before it (a mask of the earlier elements) is b + a, with b
// the sum without hv[i] and a = 0 + the sum with it; evaluating that level
// by level from the last position up performs the same additions on the
// same values, so the result is the same double. The weights are gathered
// first, so that their loads overlap.
__attribute__((always_inline)) static inline double acc_weight_on(const int *hv, int n,
                                                                  double *value, int64_t *sum,
                                                                  int *count) {
  size_t full = (size_t)1 << n;
  sum[0] = 0;
  count[0] = 0;
  value[0] = 0;
  for (size_t mask = 1; mask < full; mask++) {
    // The lowest element of the subset stands count elements from its end.
    int low = __builtin_ctzll(mask);
    size_t rest = mask & (mask - 1);
    count[mask] = count[rest] + 1;
    sum[mask] = sum[rest] + subset_ranks.term(hv[low], count[mask]);
    value[mask] = count[mask] < 2
                      ? 0
                      : weights.at_rank(subset_ranks.rank_from_sum(count[mask], sum[mask]));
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
static double acc_weight_fixed(const int *hv) {
  constexpr int full = 1 << N;
  const int64_t *row[N];  // row[i][c]: the term of hv[i] with c elements from it to the end
  for (int i = 0; i < N; i++) row[i] = subset_ranks.binom_row(nv - 1 - hv[i]);
  int64_t base[N + 1];  // the rank of an m-list is base[m] minus its terms
  for (int m = 2; m <= N; m++) base[m] = subset_ranks.rank_from_sum(m, 0);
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

// The tables of acc_weight_on, kept from one maximal hyperedge to the next.
struct AccWeightScratch {
  std::vector<double> value;
  std::vector<int64_t> sum;
  std::vector<int> count;
};

static double acc_weight_of_list(const IntVec &hv, AccWeightScratch &t) {
  int n = (int)hv.size();
  switch (n) {
    case 2: return acc_weight_fixed<2>(hv.data());
    case 3: return acc_weight_fixed<3>(hv.data());
    case 4: return acc_weight_fixed<4>(hv.data());
    case 5: return acc_weight_fixed<5>(hv.data());
  }
  if (n > 16) {
    IntVec sub;
    return compute_acc_weight(0, sub, hv);
  }
  size_t full = (size_t)1 << n;
  t.value.resize(full);
  t.sum.resize(full);
  t.count.resize(full);
  return acc_weight_on(hv.data(), n, t.value.data(), t.sum.data(), t.count.data());
}

// compute_acc_weight as the coverage update has left it: the same sum over
// the same tree, in which a covered subset of 2 to k vertices counts 0 if
// its weight was taken off the queued priorities (a positive one; a weight
// of 0 or below never lowered one, so it still counts).
static double uncovered_acc_weight(IntVec &sub, const IntVec &hv) {
  return acc_weight_tree(0, sub, hv, [](const IntVec &s) {
    int rank = subset_ranks.rank(s);
    double w = weights.at_rank(rank);
    return (int)s.size() <= k && in_hforest[invhedges.at_rank(rank)] && w > 0 ? 0 : w;
  });
}

// Puts every maximal hyperedge outside the hyperforest back into the empty
// queue, in ascending index order, keyed by what it would add now.
__attribute__((noinline, cold)) static void refill_queue() {
  IntVec hv, sub;
  for (int i = 0; i < nh; i++) {
    if (hedges.size_of(i) != k + 1 || in_hforest[i]) continue;
    hedges.get(i, hv);
    double a = uncovered_acc_weight(sub, hv);
    CHECK_WHY("void compute()", isfinite(a),
              "hyperedge %d: the weights of its subsets add up beyond the range of a double", i);
    pq.push(i, a);
  }
}

// Offers the top of the queue to add_hedge until the hypertree is complete
// or the queue is empty. Out of line: both calls share one copy of the
// loop, which is as tight as when compute() holds it.
__attribute__((noinline)) static void offer_until_dry() {
  while (!pq.empty() && nkh < nv - k) {
    int x = pq.top();
    double p = pq.top_priority();
    pq.pop();
    if (!pq.empty()) hedges.prefetch(pq.top());  // the next one, while x is judged
    progress("building the hypertree", "hyperedges", nkh, nv - k);
    if (add_hedge(x, p) && log_debug) {
      progress_clear();
      std::cout << "picked " << hedges[x] << "; add " << p << " weight" << std::endl;
    }
    nremovedh++;  // a refused hyperedge is not offered again in this round
  }
}

void compute() {
  {
    AllocScope scope("the priority queue");
    pq.allocate(nh);
  }
  // Pushed in ascending index order: among equal priorities this makes the
  // lowest index the first pick.
  IntVec hv;
  AccWeightScratch scratch;
  for (int i = 0; i < nh; i++) {
    if (hedges.size_of(i) != k + 1) continue;
    progress("queueing", "records", i, nh);
    hedges.get(i, hv);
    double a = acc_weight_of_list(hv, scratch);
    // Finite weights can still add up to an infinite priority, and covered
    // subsets would then turn it into NaN, which no heap can order.
    CHECK_WHY("void compute()", isfinite(a),
              "hyperedge %d: the weights of its subsets add up beyond the range of a double", i);
    pq.push(i, a);
  }
  {
    AllocScope scope("the incidence tables");
    incid_maxh.assign(nv, IntSet());
    junction_forest.reset(nv, k);
  }
  if (!hseed_file.empty()) read_hseed(hseed_file);

  // A refused hyperedge may fit once later ones are in, so the queue can run
  // dry short of nv-k; it is then filled again with every maximal hyperedge
  // outside the hyperforest. Only a round that adds nothing ends the run
  // short.
  int before = nkh;
  offer_until_dry();
  while (nkh < nv - k && nkh > before) {
    before = nkh;
    refill_queue();
    offer_until_dry();
  }
  progress_clear();
  CHECK("void compute()", nkh == nv-k);
}
