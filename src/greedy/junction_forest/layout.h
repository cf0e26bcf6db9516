// The layout of the junction forest: the accepted hyperedges as nodes, the
// connected components they form, and each component's junction tree with
// the tables by place that the judgements read.
#pragma once

#include <stdint.h>

#include <vector>

#include "base/int_vec.h"
#include "base/marker.h"
#include "greedy/junction_forest/core_positions.h"

// One connected component of the forest.
struct Component {
  std::vector<int> nodes;  // its nodes, in the order they joined it
  // Its junction tree by place in preorder, so that every node's parent
  // comes before it and a part is read in place order without going
  // through node numbers:
  std::vector<int> up;                      // the place of the node's parent, -1 at the root
  std::vector<uint64_t> words;              // the node's vertices as bits, words() words each
  std::vector<int> verts;                   // the node's vertices, clique_size() each
  std::vector<positions::PlaceLink> links;  // only where parts are read as positions
};

class ForestLayout {
 public:
  // Vertex sets are kept as bits up to 64 * kMaxWords vertices.
  static constexpr int kMaxWords = 4;

  // No hyperedge, nv vertices, cliques of k+1 vertices.
  void reset(int nv, int k);

  int clique_size() const { return clique_size_; }
  // The words of a vertex set as bits, 0 past 64 * kMaxWords vertices.
  int words() const { return words_; }
  // Whether parts are read as positions: past two words of vertices, where
  // it costs less than the words, with cliques small enough.
  bool parts_as_positions() const { return words_ >= 3 && clique_size_ <= positions::kMaxClique; }

  // The nodes, 0, 1, ... in the order they were attached.
  int size() const { return (int)parent_.size(); }
  const int *node_verts(int j) const { return &verts_[(size_t)j * clique_size_]; }
  const int *all_node_verts() const { return verts_.data(); }
  int parent(int j) const { return parent_[j]; }  // -1 at a root
  int depth(int j) const { return depth_[j]; }    // the distance to its root
  // Node j's vertices as bits, and the places of j and of the nodes above
  // it in its component's preorder (a component has fewer than nv nodes, so
  // places fit the words of the vertices; ancestors come before their
  // descendants, so the deepest node of an ancestor set has the highest
  // place); words() words each.
  const uint64_t *node_words(int j) const { return &node_words_[(size_t)j * words_]; }
  const uint64_t *ancestors(int j) const { return &anc_words_[(size_t)j * words_]; }

  // The component of vertex v, -1 when no hyperedge holds it; the node of
  // least depth that holds it; the nodes that hold it.
  int component_of(int v) const { return comp_of_[v]; }
  int top(int v) const { return top_[v]; }
  const std::vector<int> &vertex_nodes(int v) const { return vertex_nodes_[v]; }

  const Component &component(int c) const { return comps_[c]; }
  int components() const { return ncomp_; }  // with at least one hyperedge
  int vertices() const { return nverts_; }   // in some hyperedge

  // The component with the most nodes among comps, the first of them on a
  // tie; -1 when comps is empty.
  int largest(const std::vector<int> &comps) const;
  // Adds hv (ascending) as node size(); it joins the components comps into
  // main, one of them, or starts a new one when main is -1. Returns the
  // component that holds it.
  int attach(const IntVec &hv, int main, const std::vector<int> &comps);
  // Lays out the junction tree of component comp anew.
  void rebuild(int comp);

 private:
  void lay_out(int comp, int start);
  void number_preorder(int comp);

  int clique_size_ = 0, words_ = 0;
  // By node.
  std::vector<int> verts_;  // node j's vertices at [j*clique_size, (j+1)*clique_size), ascending
  std::vector<int> parent_, depth_;
  std::vector<uint64_t> node_words_, anc_words_;
  std::vector<int> place_;  // its place in its component's preorder
  // By vertex.
  std::vector<int> comp_of_, top_;
  std::vector<std::vector<int>> vertex_nodes_;
  // By component.
  std::vector<Component> comps_;
  int ncomp_ = 0, nverts_ = 0;

  // Scratch of the layout: the maximum cardinality search (nodes picked,
  // vertices seen, when each was seen, how many of a node's are seen, the
  // nodes by that count), the order of the search, and the preorder.
  Marker picked_, seen_;
  std::vector<int64_t> seen_order_;
  int64_t seen_clock_ = 0;
  std::vector<int> seen_count_;
  std::vector<std::vector<int>> buckets_;
  std::vector<int> shared_, picked_order_;
  std::vector<int> subtree_, largest_child_;
  std::vector<int> first_child_, next_sibling_, stack_, order_;
};
