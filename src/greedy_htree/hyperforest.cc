// The hyperforest's record of its maximal hyperedges (incid_maxh, leaves) and
// the Graham reduction that decides whether an offered hyperedge keeps it
// acyclic.
#include <algorithm>
#include <deque>


#include "greedy_htree/greedy.h"
#include "greedy_htree/junction_forest.h"
#include "greedy_htree/run_state.h"
#include "std/check.h"

namespace {

// The trial state of one reduction. The hyperedges that take part are
// named by local numbers: the accepted ones by their node number in the
// junction forest, the offered one and every shrunken one by the numbers
// after those. Each vertex's trial set is copied from the forest when the
// reduction first touches it. Which member of such a set is met first
// decides nothing (a leaf's set has one member; the containment test only
// asks whether some member contains what remains), so plain vectors serve;
// only the leaf set, whose first member is taken at every step, is an
// IntSet copied with its exact layout.
class Trial {
 public:
  void begin(int nv) {
    if (stamp_.size() != (size_t)nv) {
      stamp_.assign(nv, 0);
      slot_.assign(nv, 0);
    }
    if (++now_ == 0) {
      std::fill(stamp_.begin(), stamp_.end(), 0);
      now_ = 1;
    }
    used_ = 0;
    base_ = forest_size();
    start_.clear();
    len_.clear();
    pool_.clear();
  }
  std::vector<int> &operator[](int v) {
    if (stamp_[v] != now_) {
      stamp_[v] = now_;
      if (used_ == sets_.size()) sets_.emplace_back();
      sets_[used_] = forest_vertex_nodes(v);
      slot_[v] = used_++;
    }
    return sets_[slot_[v]];
  }
  // A new hyperedge with the given ascending vertices; returns its number.
  int add(const int *v, int n) {
    start_.push_back((int)pool_.size());
    len_.push_back(n);
    pool_.insert(pool_.end(), v, v + n);
    return base_ + (int)start_.size() - 1;
  }
  const int *verts(int e) const {
    return e < base_ ? forest_node_verts(e) : &pool_[start_[e - base_]];
  }
  int size(int e) const { return e < base_ ? k + 1 : len_[e - base_]; }

 private:
  std::vector<unsigned> stamp_;
  std::vector<size_t> slot_;
  std::deque<std::vector<int>> sets_;  // a deque: references stay valid as it grows
  size_t used_ = 0;
  unsigned now_ = 0;
  int base_ = 0;
  std::vector<int> start_, len_, pool_;
};

Trial trial;
IntSet trial_leaves;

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

}  // namespace

void add_hedge_state(int h, std::vector<IntSet> &incid, IntSet &lv) {
  record_hedge(hedges[h], h, incid, lv);
}

// The Graham reduction of the hyperforest with h added, on trial copies of
// the record; on acceptance h is recorded in incid_maxh and leaves. Counts
// the reduction and the leaves it takes.
static bool graham_reduce(int h, const IntVec &hv) {
  static const char kSig[] = "bool add_hedge(int, double)";
  static IntVec rest_hv;
  int nnewhv = (int)hv.size();

  trial.begin(nv);
  trial_leaves = leaves;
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

bool verify_forest_judgement = false;

bool add_hedge(int h, double w) {
  static const char kSig[] = "bool add_hedge(int, double)";
  static IntVec hv;
  hedges.get(h, hv);
  int nnewhv = (int)hv.size();
  CHECK(kSig, nnewhv == k+1);
  if (nkh == 0) forest_reset(nv, k);

  // A refused hyperedge is judged on the junction forest, which gives the
  // same answer and the same number of leaves as the reduction would.
  ForestVerdict verdict = forest_judge(hv);
  if (!verdict.accept && !verify_forest_judgement) {
    nreductions++;
    total_leaves_reduced += verdict.leaves;
    return false;
  }
  int64_t before = total_leaves_reduced;
  bool accepted = graham_reduce(h, hv);
  CHECK_WHY(kSig, accepted == verdict.accept, "the junction forest misjudged %s",
            list_text(hv).c_str());
  if (!accepted) {
    CHECK_WHY(kSig, total_leaves_reduced - before == verdict.leaves,
              "the junction forest miscounted the leaves of %s", list_text(hv).c_str());
    return false;
  }
  forest_attach(hv);

  in_hforest[h] = true;
  hforest_weight += w;
  nkh++;
  IntVec s;
  subhedges_effect(0, s, hv);
  return true;
}
