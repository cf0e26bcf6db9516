// The hyperforest's record of its maximal hyperedges (incid_maxh, leaves) and
// the Graham reduction that decides whether an offered hyperedge keeps it
// acyclic.
#include <algorithm>
#include <deque>

#include <sstream>

#include "greedy_htree/greedy.h"
#include "greedy_htree/junction_forest.h"
#include "greedy_htree/run_state.h"
#include "std/check.h"

namespace {

// The trial incidence table of one reduction: each vertex's set is copied
// from incid_maxh when the reduction first touches it, so a test costs what
// it touches rather than nv copies. Copies keep the bucket counts and chain
// orders of the sets they copy, exactly as full copies would.
class TrialIncid {
 public:
  void begin() {
    if (stamp_.size() != incid_maxh.size()) {
      stamp_.assign(incid_maxh.size(), 0);
      slot_.assign(incid_maxh.size(), 0);
    }
    if (++now_ == 0) {  // the stamps wrapped around: start afresh
      std::fill(stamp_.begin(), stamp_.end(), 0);
      now_ = 1;
    }
    used_ = 0;
  }
  IntSet &operator[](int v) {
    if (stamp_[v] != now_) {
      stamp_[v] = now_;
      if (used_ == pool_.size()) pool_.emplace_back();
      pool_[used_] = incid_maxh[v];
      slot_[v] = used_++;
    }
    return pool_[slot_[v]];
  }

 private:
  std::vector<unsigned> stamp_;
  std::vector<size_t> slot_;
  std::deque<IntSet> pool_;  // a deque: references stay valid as it grows
  size_t used_ = 0;
  unsigned now_ = 0;
};

TrialIncid trial_incid;
IntSet trial_leaves;

template <class Incid>
void record_hedge(const char *sig, const IntVec &hv, int h, Incid &incid, IntSet &lv) {
  int nhv = (int)hv.size();
  CHECK(sig, nhv == k+1);
  for (int v : hv) {
    IntSet &s = incid[v];
    s.insert(h);
    if (s.size() == 1)
      lv.insert(v);
    else if (s.size() == 2)
      int_set_remove(lv, v);
  }
}

const char kStateSig[] = "void add_hedge_state(int, vector<IntSet> &, IntSet &)";

// Whether the ascending list sub lies inside the ascending list of e.
bool inside(const IntVec &sub, const IntVec &e) {
  size_t count = 0;
  for (size_t j = 0; j < e.size() && count < sub.size(); j++)
    if (e[j] == sub[count]) count++;
  return count == sub.size();
}

std::string list_text(const IntVec &v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

}  // namespace

void add_hedge_state(int h, std::vector<IntSet> &incid, IntSet &lv) {
  record_hedge(kStateSig, hedges[h], h, incid, lv);
}

// The Graham reduction of the hyperforest with h added, on trial copies of
// the record; on acceptance h is recorded in incid_maxh and leaves. Counts
// the reduction and the leaves it takes.
static bool graham_reduce(int h, const IntVec &hv) {
  static const char kSig[] = "bool add_hedge(int, double)";
  static IntVec leaf_hv, rest_hv, e_hv;
  int nnewhv = (int)hv.size();

  trial_incid.begin();
  trial_leaves = leaves;
  record_hedge(kStateSig, hv, h, trial_incid, trial_leaves);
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

    int leaf_hedge = trial_incid[leaf].first();
    hedges.get(leaf_hedge, leaf_hv);
    int nhv = (int)leaf_hv.size();
    CHECK(kSig, nhv >= 2);
    int anchor = leaf_hv[0] != leaf ? leaf_hv[0] : leaf_hv[1];
    rest_hv.clear();
    for (int x : leaf_hv)
      if (x != leaf) rest_hv.push_back(x);
    int rest_h = invhedges[rest_hv];

    // Only hyperedges that contain anchor can contain what remains.
    bool absorbed = false;
    trial_incid[anchor].visit([&](int e) {
      if (e == leaf_hedge) return true;
      hedges.get(e, e_hv);
      if (inside(rest_hv, e_hv)) absorbed = true;
      return !absorbed;
    });

    for (int x : leaf_hv) {
      if (x == leaf) continue;
      IntSet &sx = trial_incid[x];
      int_set_remove(sx, leaf_hedge);
      if (!absorbed && rest_hv.size() >= 2) {
        sx.insert(rest_h);  // the hyperedge shrinks
      } else if (sx.size() == 1) {
        trial_leaves.insert(x);  // it is dropped
      } else if (sx.empty()) {
        int_set_remove(trial_leaves, x);
      }
    }
  }
  record_hedge(kStateSig, hv, h, incid_maxh, leaves);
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
