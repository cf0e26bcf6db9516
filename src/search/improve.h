// Local search for heavier hypertrees of width k: a start (a given hypertree
// or a vertex-by-vertex growth), then moves of exact gain until none
// improves.
//
// A hypertree of nv vertices with nv-k hyperedges of k+1 vertices is a
// k-tree: in a junction tree every hyperedge but the first brings exactly
// one new vertex, so every separator has k vertices. The search keeps that
// junction tree (as adjacency lists) and, for the gains, the number of
// hyperedges that cover each subset of 2 or more vertices.
//
// The weights are those of a whgraph; the weight of a hypertree is its true
// weight (hypertree/true_weight.h).
#pragma once

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/int_vec.h"
#include "base/threads.h"
#include "hypertree/whgraph.h"

// A time limit, read from any thread: passed() once `limit` seconds, less
// the `used` ones already spent before it was made, have gone by. The long
// loops (the growth's first set, the scoring of candidates, a regrowth)
// ask it often enough that a run stops within a small part of a second of
// its limit. No limit (0): never passed.
class Deadline {
 public:
  explicit Deadline(double limit = 0, double used = 0)
      : limit_(limit), used_(used), t0_(std::chrono::steady_clock::now()) {}
  bool passed() const {
    if (limit_ <= 0) return false;
    if (hit_.load(std::memory_order_relaxed)) return true;
    double el = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    if (used_ + el < limit_) return false;
    hit_.store(true, std::memory_order_relaxed);
    return true;
  }

 private:
  double limit_, used_;
  std::chrono::steady_clock::time_point t0_;
  mutable std::atomic<bool> hit_{false};
};

struct KTree {
  int nv = 0, k = 0;
  std::vector<IntVec> edges;          // ascending vertex lists of k+1 vertices
  std::vector<std::vector<int>> nbr;  // the junction tree, by hyperedge index
};

// The junction tree given as parent indices (-1 for the root), as
// build_junction_tree finds it for a valid hypertree.
void ktree_from_parents(int nv, int k, const std::vector<IntVec> &edges,
                        const std::vector<int> &parent, KTree &t);

// The growth: the heaviest set of k+1 vertices (the largest sum of the
// weights of its subsets of 2 or more vertices, in mask order; ties: the
// lowest rank), then, nv-k-1 times, the outside vertex v and the k-subset S
// of a hyperedge with the largest attach_gain(v, S) (ties: the lowest v,
// then the lowest hyperedge index, then the lowest position of the vertex
// of the hyperedge that S leaves out), adding S + v. threads share the
// search for the first set; the result does not depend on their number.
// A deadline that passes during the search for the first set ends it with
// the heaviest set found so far (the rest of the growth is short).
void grow_ktree(const Whgraph &g, int threads, KTree &t, const Deadline *deadline = nullptr);

// At k = 1 a hypertree is a spanning tree, and its weight is the one-vertex
// weights plus those of its edges: a maximum-weight spanning tree is the
// heaviest. The growth at k = 1 is Prim's rule for one (the heaviest edge,
// then again and again the heaviest edge from the tree to a vertex outside
// it, ties by the growth's fixed order), in about nv^2 weight lookups, which
// costs less than sorting the nv^2/2 pairs as Kruskal's rule would.
void max_spanning_tree(const Whgraph &g, KTree &t);

// The smallest gain that counts as one: a relative 1e-12 of the weight's
// magnitude, but at least 1e-12 of the largest magnitude of a weight of 2 or
// more vertices (floor), since a gain is a sum of such weights and its
// rounding error scales with them: below that, a gain may be rounding only,
// and moves of such gains could go round in circles.
double min_gain(double weight, double floor);

// One pass over the weights: the magnitudes that the search needs to know.
struct WeightScale {
  double floor = 0;    // the largest |w| of a record of 2 or more vertices
  bool finite = true;  // whether the |w| of all records add up to a finite sum
};
WeightScale weight_scale(const Whgraph &g);

// What greedy_htree refuses: finite weights whose sum over the subsets of 2
// or more vertices of a set of k+1 vertices is not finite (summed as its
// queue sums them), or one-vertex weights whose sum is not. Returns the
// rank of the first such set of k+1 vertices in rank order, 0 for the
// one-vertex weights, or -1 when the weights are in range. Quick (nothing
// to do) when scale.finite.
int64_t weight_out_of_range(const Whgraph &g, const WeightScale &scale, int threads);

// The weight that attaching v to the k vertices S (ascending, v not among
// them) brings: the sum of w(T + v) over the non-empty subsets T of S, in
// mask order.
double attach_gain(const Whgraph &g, int v, const int *S, int k);
// attach_gain(v, e - e[j]) for each position j of the k+1 vertices e (v not
// among them), bit for bit, into gains[0..k]: each w(T + v) is looked up
// once for all the k-subsets that hold T, half the lookups at k = 3.
// pair_row, if given: w({v, x}) by x, read instead of looking them up.
void attach_gains(const Whgraph &g, int v, const IntVec &e, double *gains,
                  const double *pair_row = nullptr);

// Whether t is a hypertree of width k on nv vertices: nv-k distinct
// hyperedges of k+1 distinct vertices, acyclic (the junction tree check of
// htree_tools), and t.nbr a tree on them with the running intersection
// property. why: what is wrong.
bool valid_ktree(const KTree &t, std::string *why = nullptr);

// A move: hyperedge `edge` is replaced by `added`.
// - relocate: v lies in edge alone; added = S + v for S a k-subset of
//   hyperedge `other`, which the new hyperedge hangs below.
// - separator: edge = C2 and other = C1 are neighbours with separator S,
//   C1 = S + a, C2 = S + b; added = S - s + a + b, so that the separator
//   becomes S - s + a. C2's neighbours that hold s hang below C1 afterwards.
// - regrow: the branch of the junction tree behind the link other-edge
//   (edge's side) is taken out, and its vertices outside `other` are
//   attached again one by one by the growth rule onto the rest of the tree;
//   branch: its hyperedges, ascending, whose indices the new hyperedges
//   take; regrown: their vertex lists; parents: the hyperedge each hangs
//   below.
struct Move {
  enum Kind { relocate, separator, regrow } kind = relocate;
  int edge = -1, other = -1;
  int v = -1;  // relocate: the vertex moved; separator: s
  IntVec added;
  std::vector<int> branch, parents;
  std::vector<IntVec> regrown;
  double gain = 0;
};

struct ImproveOptions {
  int threads = 1;
  double time_limit = 0;               // seconds, 0: none
  int max_moves = -1;                  // -1: no limit
  double elapsed = 0;                  // seconds of the time limit already used (the growth)
  const Deadline *deadline = nullptr;  // if given, instead of time_limit and elapsed
  double gain_floor = -1;              // weight_scale's floor; below 0: found by improve
  bool start_grown = false;            // the start is grow_ktree's
};

class Search {
 public:
  // threads: of a pool the search keeps; deadline: what cuts a scan short
  // (its move is then not found).
  Search(const Whgraph &g, KTree t, int threads, const Deadline *deadline = nullptr);
  const KTree &tree() const { return t_; }
  // The best move by (gain, candidate order), whether or not it improves:
  // false when there is no candidate at all. Candidates: every relocation
  // (by v, then target hyperedge index, then left-out position), then every
  // separator change (by C2, C1 ascending, s ascending).
  bool best_move(Move &m);
  // Every candidate move, in candidate order (for the tests).
  std::vector<Move> all_moves();
  // The regrowth of the branch behind each link, for branches of at most
  // max_branch hyperedges, in candidate order (by edge ascending, then other
  // ascending), starting at candidate `from` and wrapping around, in
  // windows of kRegrowWindow candidates: the best (by gain, then scan order)
  // of the first window that holds one whose gain is above min_gain, or
  // false. next: the candidate after it. A window's candidates are scored in
  // parallel; the work counted is that of the windows scanned, so that it
  // does not depend on the number of threads.
  static constexpr int kRegrowWindow = 64;
  bool first_regrow(int max_branch, double min_gain, int from, Move &m, int &next);
  // Every regrow candidate, in candidate order (for the tests).
  std::vector<Move> all_regrows(int max_branch);
  // A regrowth of a branch of at most max_branch hyperedges with random
  // attachments: the branch is the first, from a random link on in
  // candidate order, that is small enough; its vertices are attached again
  // in a random order, each to a random k-subset of a random hyperedge
  // already in place. rng: the state of the pseudo-random sequence, which
  // it moves on. False when no branch is small enough or the random
  // regrowth gives back the same hyperedges.
  bool random_regrow(int max_branch, uint64_t &rng, Move &m);
  // Applies a move returned by best_move or all_moves. With cross-checks on,
  // the result is checked to be a hypertree and its recomputed weight
  // against the gain.
  void apply(const Move &m);
  // The exact gain of replacing the hyperedges `removed` (of the tree) by
  // `added`: the weights of the subsets (2 or more vertices) whose cover
  // count goes from 0 to positive, less those going from positive to 0,
  // summed in rank order.
  double exact_gain(const std::vector<IntVec> &removed, const std::vector<IntVec> &added) const;
  // Goes back to the hypertree t (one the search held), keeping what it
  // remembers of the weights.
  void reset(const KTree &t);
  // The attachment gains that the regrowths looked up so far.
  int64_t work() const { return work_; }
  // Whether the deadline has passed (a scan it cut short found nothing).
  bool out_of_time() const { return deadline_ && deadline_->passed(); }

 private:
  // f(0..n-1) on the pool, or on this thread alone when the whole scan
  // (about cost lookups) is too small to be worth waking the pool for.
  template <class F>
  void run_tasks(int n, int64_t cost, F &&f) {
    if (cost < 4096) {
      for (int i = 0; i < n; i++) f(i);
    } else {
      pool_->run(n, f);
    }
  }
  void cover(const IntVec &e, int delta);
  double gain(int v, const int *S) const { return attach_gain(g_, v, S, t_.k); }
  bool separator_valid(int c1, int c2, int s) const;
  void relocation_moves(int v, std::vector<Move> *all, Move *best, bool *found) const;
  void separator_moves(int c2, std::vector<Move> *all, Move *best, bool *found) const;
  void count_vertices();
  std::vector<std::pair<int, int>> links() const;
  std::vector<int> branch_sizes(const std::vector<std::pair<int, int>> &l) const;
  bool regrow_move(int c2, int c1, int max_branch, Move &m, int64_t &work,
                   uint64_t *rng = nullptr) const;

  const Whgraph &g_;
  KTree t_;
  std::unique_ptr<WorkerPool> pool_;
  const Deadline *deadline_;
  std::unordered_map<int, int> count_;  // rank of a covered subset -> hyperedges covering it
  std::vector<int> vcount_, vedge_;     // by vertex: hyperedges holding it, one of them
  std::vector<double> pair_;            // w({a, b}) at a * nv + b and b * nv + a
  int64_t work_ = 0;
};

struct ImproveResult {
  int moves = 0;
  bool timed_out = false;
  // k = 1: the search is max_spanning_tree. spanning_kept:
  // the start was as heavy as the maximum spanning tree, and is returned as
  // it is; else the tree replaced it (moves: the edges it changed).
  bool spanning = false, spanning_kept = false;
};

// Improves t by best-improvement moves until no move gains more than a
// tiny part of the weight's magnitude, then by rounds of a fixed
// pseudo-random kick and such a descent, each kept only when it ends
// heavier, until a number of rounds in a row gain nothing; or until the
// limits of o stop it (a round cut short is undone). weight: the true
// weight of t, for that magnitude. At k = 1 (and max_moves not 0): the
// maximum spanning tree instead, when it is heavier than t.
ImproveResult improve(const Whgraph &g, KTree &t, double weight, const ImproveOptions &o);

// The hyperedges sorted by vertex list: the order in which they are written.
std::vector<IntVec> sorted_edges(const KTree &t);
