#include "greedy_htree/hyperforest.h"

#include <algorithm>
#include <deque>

#include "greedy_htree/coverage.h"
#include "greedy_htree/run_state.h"
#include "std/check.h"
#include "std/marker.h"

namespace {

// The trial state of one reduction. The hyperedges that take part are
// named by local numbers: the accepted ones by their node number in the
// junction forest, the offered one and every shrunken one by the numbers
// after those. Each vertex's trial set is copied from the forest when the
// reduction first touches it. Which member of such a set is met first
// decides nothing (a leaf's set has one member; the containment test only
// asks whether some member contains what remains), so plain vectors serve;
// only the leaf set, whose first member is taken at every step, is an
// IntSet copied with its exact layout. Kept from one reduction to the next,
// so that the sets' buffers are reused.
class Trial {
 public:
  // A new reduction of the forest, whose leaves are leaves.
  void begin(int nv, const JunctionForest &forest, const IntSet &leaves) {
    if (copied_.size() != (size_t)nv) copied_.assign(nv);
    copied_.new_round();
    used_ = 0;
    forest_ = &forest;
    base_ = forest.size();
    start_.clear();
    len_.clear();
    pool_.clear();
    this->leaves = leaves;
  }
  std::vector<int> &operator[](int v) {
    if (!copied_.marked(v)) {
      copied_.mark(v, (uint32_t)used_);
      if (used_ == sets_.size()) sets_.emplace_back();
      sets_[used_++] = forest_->vertex_nodes(v);
    }
    return sets_[copied_.value(v)];
  }
  // A new hyperedge with the given ascending vertices; returns its number.
  int add(const int *v, int n) {
    start_.push_back((int)pool_.size());
    len_.push_back(n);
    pool_.insert(pool_.end(), v, v + n);
    return base_ + (int)start_.size() - 1;
  }
  const int *verts(int e) const {
    return e < base_ ? forest_->node_verts(e) : &pool_[start_[e - base_]];
  }
  int size(int e) const { return e < base_ ? k + 1 : len_[e - base_]; }

  IntSet leaves;  // the trial copy of the leaf set

 private:
  const JunctionForest *forest_ = nullptr;
  Marker copied_;                      // by vertex: its set is in sets_, at the mark's value
  std::deque<std::vector<int>> sets_;  // a deque: references stay valid as it grows
  size_t used_ = 0;
  int base_ = 0;
  std::vector<int> start_, len_, pool_;
};

Trial trial;

// Removes a member that must be there, as int_set_remove does for an IntSet.
void remove_member(std::vector<int> &set, int e) {
  auto it = std::find(set.begin(), set.end(), e);
  if (it == set.end()) FAIL_CHECK("void int_set_remove(IntSet &, int)", "it != set.end()", 0);
  *it = set.back();
  set.pop_back();
}

// Records the maximal hyperedge h (vertex list hv) in incid and lv.
void record_hedge(const IntVec &hv, int h, std::vector<IntSet> &incid, IntSet &lv) {
  int nhv = (int)hv.size();
  CHECK("void add_hedge_state(int, vector<IntSet> &, IntSet &)", nhv == k+1);
  for (int v : hv) {
    IntSet &s = incid[v];
    s.insert(h);
    if (s.size() == 1)
      lv.insert(v);
    else if (s.size() == 2)
      int_set_remove(lv, v);
  }
}

// Whether the ascending list sub (m vertices) lies inside the ascending
// list e (n vertices): one pass, counting matches in order.
bool inside(const int *sub, int m, const int *e, int n) {
  int count = 0;
  for (int j = 0; j < n && count < m; j++)
    if (e[j] == sub[count]) count++;
  return count == m;
}

// The Graham reduction of the hyperforest with h added, on trial copies of
// the record; on acceptance h is recorded in incid_maxh and leaves. Counts
// the reduction and the leaves it takes.
bool graham_reduce(int h, const IntVec &hv) {
  static const char kSig[] = "bool add_hedge(int, double)";
  int nnewhv = (int)hv.size();

  trial.begin(nv, junction_forest, leaves);
  IntSet &trial_leaves = trial.leaves;
  int offered = trial.add(hv.data(), nnewhv);
  for (int v : hv) {
    std::vector<int> &s = trial[v];
    s.push_back(offered);
    if (s.size() == 1)
      trial_leaves.insert(v);
    else if (s.size() == 2)
      int_set_remove(trial_leaves, v);
  }
  int nnewhv_left = nnewhv;
  nreductions++;

  // Take a leaf (a vertex in one current hyperedge only) out of its
  // hyperedge, again and again, until all vertices of h but one are taken
  // (acyclic) or no leaf is left (a cycle).
  IntVec rest_hv;
  while (nnewhv_left > 1) {
    if (trial_leaves.empty()) return false;
    int leaf = trial_leaves.first();
    if (std::find(hv.begin(), hv.end(), leaf) != hv.end()) nnewhv_left--;
    int_set_remove(trial_leaves, leaf);
    total_leaves_reduced++;

    int leaf_hedge = trial[leaf][0];
    int nhv = trial.size(leaf_hedge);
    CHECK(kSig, nhv >= 2);
    const int *lv = trial.verts(leaf_hedge);
    int anchor = lv[0] != leaf ? lv[0] : lv[1];
    rest_hv.clear();
    for (int i = 0; i < nhv; i++)
      if (lv[i] != leaf) rest_hv.push_back(lv[i]);
    int m = (int)rest_hv.size();

    // Only hyperedges that contain anchor can contain what remains.
    bool absorbed = false;
    for (int e : trial[anchor])
      if (e != leaf_hedge && inside(rest_hv.data(), m, trial.verts(e), trial.size(e))) {
        absorbed = true;
        break;
      }
    bool shrinks = !absorbed && m >= 2;
    int rest_h = shrinks ? trial.add(rest_hv.data(), m) : -1;

    for (int x : rest_hv) {
      std::vector<int> &sx = trial[x];
      remove_member(sx, leaf_hedge);
      if (shrinks) {
        sx.push_back(rest_h);
      } else if (sx.size() == 1) {
        trial_leaves.insert(x);  // the hyperedge is dropped
      } else if (sx.empty()) {
        int_set_remove(trial_leaves, x);
      }
    }
  }
  record_hedge(hv, h, incid_maxh, leaves);
  return true;
}

}  // namespace

void add_hedge_state(int h, std::vector<IntSet> &incid, IntSet &lv) {
  record_hedge(hedges[h], h, incid, lv);
}

bool add_hedge(int h, double w) {
  static const char kSig[] = "bool add_hedge(int, double)";
  // Reused from call to call: add_hedge runs once for nearly every record.
  static IntVec hv;
  hedges.get(h, hv);
  int nnewhv = (int)hv.size();
  CHECK(kSig, nnewhv == k+1);

  // A refused hyperedge is judged on the junction forest, which gives the
  // same answer and the same number of leaves as the reduction would.
  Judgement judgement = junction_forest.judge(hv);
  if (!judgement.accept && !cross_checks()) {
    nreductions++;
    total_leaves_reduced += judgement.leaves;
    return false;
  }
  int64_t before = total_leaves_reduced;
  bool accepted = graham_reduce(h, hv);
  CROSS_CHECK(kSig, accepted == judgement.accept, "the junction forest misjudged %s",
              list_text(hv).c_str());
  if (!accepted) {
    CROSS_CHECK(kSig, total_leaves_reduced - before == judgement.leaves,
                "the junction forest miscounted the leaves of %s", list_text(hv).c_str());
    return false;
  }
  junction_forest.attach(hv, judgement);

  in_hforest[h] = true;
  hforest_weight += w;
  nkh++;
  IntVec s;
  subhedges_effect(0, s, hv);
  return true;
}
