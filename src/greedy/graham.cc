// The hyperforest's record of its maximal hyperedges (which accepted ones
// hold each vertex, and the leaves: the vertices in exactly one) and the
// Graham reduction that decides whether an offered hyperedge keeps it
// acyclic. A refused hyperedge is judged on the junction forest instead,
// which gives the same answer and the same number of leaves; with
// cross-checks on, every offered one runs both and the two are compared.
#include <algorithm>

#include "greedy/greedy.h"

void GreedyBuilder::Trial::begin(int nv, int k, const JunctionForest &forest,
                                 const IntSet &leaves) {
  if (copied_.size() != (size_t)nv) copied_.assign(nv);
  copied_.new_round();
  used_ = 0;
  forest_ = &forest;
  k_ = k;
  base_ = forest.size();
  start_.clear();
  len_.clear();
  pool_.clear();
  this->leaves = leaves;
}

int GreedyBuilder::Trial::add(const int *v, int n) {
  start_.push_back((int)pool_.size());
  len_.push_back(n);
  pool_.insert(pool_.end(), v, v + n);
  return base_ + (int)start_.size() - 1;
}

namespace {

// Removes a member that must be there, as int_set_remove does for an IntSet.
void remove_member(std::vector<int> &set, int e) {
  auto it = std::find(set.begin(), set.end(), e);
  if (it == set.end()) internal_failure(CheckSite::trial_member, "it != set.end()", nullptr);
  *it = set.back();
  set.pop_back();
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

// Records the maximal hyperedge h (vertex list hv) in the incidence table
// and the leaf set.
void GreedyBuilder::record_hedge(const IntVec &hv, int h) {
  int nhv = (int)hv.size();
  ENSURE(CheckSite::record_size, nhv == k_ + 1);
  for (int v : hv) {
    IntSet &s = incid_maxh_[v];
    s.insert(h);
    if (s.size() == 1)
      leaves_.insert(v);
    else if (s.size() == 2)
      int_set_remove(leaves_, v);
  }
}

// The Graham reduction of the hyperforest with h added, on trial copies of
// the record; on acceptance h is recorded. Counts the reduction and the
// leaves it takes.
bool GreedyBuilder::graham_reduce(int h, const IntVec &hv) {
  int nnewhv = (int)hv.size();

  trial_.begin(nv_, k_, forest_, leaves_);
  IntSet &trial_leaves = trial_.leaves;
  int offered = trial_.add(hv.data(), nnewhv);
  for (int v : hv) {
    std::vector<int> &s = trial_[v];
    s.push_back(offered);
    if (s.size() == 1)
      trial_leaves.insert(v);
    else if (s.size() == 2)
      int_set_remove(trial_leaves, v);
  }
  int nnewhv_left = nnewhv;
  nreductions_++;

  // Take a leaf (a vertex in one current hyperedge only) out of its
  // hyperedge, again and again, until all vertices of h but one are taken
  // (acyclic) or no leaf is left (a cycle).
  IntVec &rest_hv = rest_hv_;
  while (nnewhv_left > 1) {
    if (trial_leaves.empty()) return false;
    int leaf = trial_leaves.first();
    if (std::find(hv.begin(), hv.end(), leaf) != hv.end()) nnewhv_left--;
    int_set_remove(trial_leaves, leaf);
    total_leaves_reduced_++;

    int leaf_hedge = trial_[leaf][0];
    int nhv = trial_.size(leaf_hedge);
    ENSURE(CheckSite::leaf_hyperedge_size, nhv >= 2);
    const int *lv = trial_.verts(leaf_hedge);
    int anchor = lv[0] != leaf ? lv[0] : lv[1];
    rest_hv.clear();
    for (int i = 0; i < nhv; i++)
      if (lv[i] != leaf) rest_hv.push_back(lv[i]);
    int m = (int)rest_hv.size();

    // Only hyperedges that contain anchor can contain what remains.
    bool absorbed = false;
    for (int e : trial_[anchor])
      if (e != leaf_hedge && inside(rest_hv.data(), m, trial_.verts(e), trial_.size(e))) {
        absorbed = true;
        break;
      }
    bool shrinks = !absorbed && m >= 2;
    int rest_h = shrinks ? trial_.add(rest_hv.data(), m) : -1;

    for (int x : rest_hv) {
      std::vector<int> &sx = trial_[x];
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
  record_hedge(hv, h);
  return true;
}

bool GreedyBuilder::add_hedge(int h, double w) {
  IntVec &hv = hv_;
  g_.vertices(h, hv);
  int nnewhv = (int)hv.size();
  ENSURE(CheckSite::offered_size, nnewhv == k_ + 1);

  // A refused hyperedge is judged on the junction forest, which gives the
  // same answer and the same number of leaves as the reduction would.
  Judgement judgement = forest_.judge(hv);
  if (!judgement.accept && !cross_checks()) {
    nreductions_++;
    total_leaves_reduced_ += judgement.leaves;
    return false;
  }
  int64_t before = total_leaves_reduced_;
  bool accepted = graham_reduce(h, hv);
  CROSS_CHECK(CheckSite::cross_judgement, accepted == judgement.accept,
              "the junction forest misjudged %s", list_text(hv).c_str());
  if (!accepted) {
    CROSS_CHECK(CheckSite::cross_leaves, total_leaves_reduced_ - before == judgement.leaves,
                "the junction forest miscounted the leaves of %s", list_text(hv).c_str());
    return false;
  }
  forest_.attach(hv, judgement);

  in_hforest_[h] = true;
  hforest_weight_ += w;
  nkh_++;
  sub_.clear();
  subhedges_effect(0, sub_, hv);
  return true;
}
