// A junction forest of the accepted maximal hyperedges, kept beside the
// hyperforest's record so that an offered hyperedge can be judged without
// running the Graham reduction over the whole hyperforest.
//
// Why this is exact: the reduction of the hyperforest F plus an offered h
// takes leaves until none is left or all of h's vertices but one are taken.
// Whether h is accepted, and, when it is refused, how many leaves were taken,
// do not depend on the order in which leaves are taken: the reduction
// always ends in the same irreducible rest (the core). A refused test takes
// N - (c - 1) - r leaves, where N is the number of vertices in F or h, c the
// number of connected components of F with h, and r the number of vertices
// of the core: every other vertex is taken, except one per component that
// is reduced to nothing. h is accepted exactly when the core is empty.
//
// The core is found on a small part of the forest: in each component that
// h touches in two or more vertices, the cliques on the paths from the
// highest clique holding each of those vertices up to where the paths meet;
// everything else of the component reduces into that part. With k = 1 the
// core of a refused edge is the tree path between its ends, so its length
// is all that is needed.
//
// An accepted test depends on the order of the leaves (it stops as soon as
// all but one of h's vertices are taken), so the caller runs the exact
// reduction for it.
#pragma once

#include <stdint.h>

#include <vector>

#include "base/int_vec.h"
#include "base/marker.h"
#include "greedy/junction_forest/core_bits.h"
#include "greedy/junction_forest/core_general.h"
#include "greedy/junction_forest/core_positions.h"
#include "greedy/junction_forest/layout.h"
#include "greedy/junction_forest/vertex_tree.h"

// What the forest says of an offered hyperedge.
struct Judgement {
  bool accept;
  int64_t leaves;  // the leaves a refused test takes; 0 when accepted
};

class JunctionForest {
 public:
  // Forgets every hyperedge: an empty hyperforest of nv vertices, whose
  // maximal hyperedges have k+1.
  void reset(int nv, int k);
  // Judges the offered maximal hyperedge hv (ascending) against the forest.
  // With cross-checks on, also compares every way of finding the core that
  // applies with the general reduction (a failed cross-check if they differ).
  Judgement judge(const IntVec &hv);
  // Adds hv, which judge accepted with the forest as it stands, as node
  // size().
  void attach(const IntVec &hv, const Judgement &judgement);

  // The accepted hyperedges as nodes 0, 1, ... in the order of acceptance.
  int size() const { return layout_.size(); }
  // Node j's vertices, ascending (k+1 of them).
  const int *node_verts(int j) const { return layout_.node_verts(j); }
  // The nodes that hold vertex v.
  const std::vector<int> &vertex_nodes(int v) const { return layout_.vertex_nodes(v); }

 private:
  // The offered hyperedge's vertices in one component of the forest.
  struct Touch {
    int comp;
    IntVec shared;
  };
  // The one part of two or more nodes that a judgement reads off the
  // ancestor sets: its component (-1 when there is none), the vertices the
  // offered hyperedge shares with it, and its places, the deepest its root.
  struct SinglePart {
    int comp;
    const IntVec *shared;
    uint64_t in_part[ForestLayout::kMaxWords];
    int deepest;
  };

  Judgement judge_edge(int u, int v) const;
  // Fills touches_ with hv's vertices by component, in the order of hv;
  // returns how many components; fresh counts the vertices in none.
  size_t group_by_component(const IntVec &hv, int &fresh);
  template <int NW>
  int64_t core_size(size_t ntouched);
  template <int NW>
  bool find_single_part(size_t ntouched, SinglePart &part) const;
  template <int NW>
  bool core_by_positions(const SinglePart &part, int64_t &r);
  template <int NW>
  bool core_by_renumbering(const SinglePart &part, int64_t &r);
  template <int NW>
  int64_t core_by_words(const SinglePart &part) const;
  bool walk_parts(size_t ntouched);
  void walk_part(const IntVec &shared);
  template <int NW>
  int64_t core_of_walk_by_words();
  bool core_of_walk_renumbered(int64_t &r);
  int64_t core_of_walk_general();
  template <int NW>
  void cross_check(size_t ntouched, int64_t r);

  ForestLayout layout_;
  VertexTree vertex_tree_;      // with k = 1
  std::vector<uint8_t> carry_;  // for parts read as positions

  // Scratch of the judgements.
  std::vector<Touch> touches_;
  std::vector<int> joined_;
  std::vector<positions::Children> children_;
  Marker codes_;  // vertices, numbered afresh for a part
  // The walked parts: their nodes (marked with their positions while the
  // part's tree is found), the vertices shared with them, each node's parent
  // by position, and the search's front.
  Marker walked_;
  struct Front {
    int depth, node;
  };
  std::vector<Front> front_;
  std::vector<int> part_, walk_nodes_, walk_up_;
  IntVec walk_shared_;
  bits::MaskScratch masks_;
  std::vector<uint64_t> renumbered_words_;
  general::Scratch general_;
};
