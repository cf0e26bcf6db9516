#include "greedy/junction_forest/layout.h"

#include <algorithm>

#include "base/bits.h"

void ForestLayout::reset(int nv, int k) {
  clique_size_ = k + 1;
  words_ = nv <= 64 * kMaxWords ? (nv + 63) / 64 : 0;
  verts_.clear();
  parent_.clear();
  depth_.clear();
  node_words_.clear();
  anc_words_.clear();
  place_.clear();
  comp_of_.assign(nv, -1);
  top_.assign(nv, -1);
  vertex_nodes_.assign(nv, std::vector<int>());
  comps_.clear();
  ncomp_ = 0;
  nverts_ = 0;
  picked_.assign(0);
  seen_.assign(nv);
  seen_order_.assign(nv, 0);
  seen_clock_ = 0;
  seen_count_.clear();
  buckets_.clear();  // sized by the first layout: k may be huge while no hyperedge is held
}

int ForestLayout::largest(const std::vector<int> &comps) const {
  int main = -1;
  for (int c : comps)
    if (main < 0 || comps_[c].nodes.size() > comps_[main].nodes.size()) main = c;
  return main;
}

int ForestLayout::attach(const IntVec &hv, int main, const std::vector<int> &comps) {
  int j = size();
  verts_.insert(verts_.end(), hv.begin(), hv.end());
  picked_.grow(j + 1);
  if (words_) {
    place_.push_back(0);
    anc_words_.resize(anc_words_.size() + words_, 0);
    node_words_.resize(node_words_.size() + words_, 0);
    uint64_t *w = &node_words_[node_words_.size() - words_];
    for (int v : hv) set_bit(w, v);
  }
  seen_count_.push_back(0);
  parent_.push_back(-1);
  depth_.push_back(0);
  for (int v : hv) vertex_nodes_[v].push_back(j);
  if (main < 0) {
    main = (int)comps_.size();
    comps_.emplace_back();
    ncomp_++;
  }
  std::vector<int> &nodes = comps_[main].nodes;
  nodes.push_back(j);
  for (int c : comps) {
    if (c == main) continue;
    for (int x : comps_[c].nodes) {
      const int *p = node_verts(x);
      for (int i = 0; i < clique_size_; i++) comp_of_[p[i]] = main;
    }
    nodes.insert(nodes.end(), comps_[c].nodes.begin(), comps_[c].nodes.end());
    comps_[c] = Component();
    ncomp_--;
  }
  for (int v : hv)
    if (comp_of_[v] < 0) {
      comp_of_[v] = main;
      nverts_++;
    }
  return main;
}

// Lays out the junction tree of one component anew, rooted at start:
// maximum cardinality search over its hyperedges (always the one with the
// most vertices seen so far next) orders an acyclic hypergraph so that what
// each hyperedge shares with the earlier ones lies inside one of them. Of
// those, the one nearest the root becomes its parent, which keeps the tree
// shallow. picked_order_ is the order of the search, parents first.
void ForestLayout::lay_out(int comp, int start) {
  const std::vector<int> &nodes = comps_[comp].nodes;
  picked_.new_round();
  seen_.new_round();
  for (int x : nodes) seen_count_[x] = 0;
  buckets_.resize(clique_size_ + 1);
  for (std::vector<int> &b : buckets_) b.clear();
  for (int x : nodes)
    if (x != start) buckets_[0].push_back(x);
  buckets_[0].push_back(start);  // taken first
  picked_order_.clear();
  int best = 0;
  for (size_t picked = 0; picked < nodes.size();) {
    while (buckets_[best].empty()) best--;
    int e = buckets_[best].back();
    buckets_[best].pop_back();
    if (picked_.marked(e) || seen_count_[e] != best) continue;  // stale entry
    picked_.mark(e);
    picked++;
    picked_order_.push_back(e);
    const int *p = node_verts(e);
    shared_.clear();
    int latest = -1;
    for (int i = 0; i < clique_size_; i++)
      if (seen_.marked(p[i])) {
        shared_.push_back(p[i]);
        if (latest < 0 || seen_order_[p[i]] > seen_order_[latest]) latest = p[i];
      }
    if (latest < 0) {
      parent_[e] = -1;
      depth_[e] = 0;
    } else {
      // The earlier hyperedge nearest the root that holds everything e
      // shares with them.
      int par = -1;
      for (int x : vertex_nodes_[latest]) {
        if (x == e || !picked_.marked(x)) continue;
        const int *q = node_verts(x);
        bool all = true;
        for (int v : shared_)
          if (!std::binary_search(q, q + clique_size_, v)) {
            all = false;
            break;
          }
        if (all && (par < 0 || depth_[x] < depth_[par])) par = x;
      }
      parent_[e] = par;
      depth_[e] = depth_[par] + 1;
    }
    for (int i = 0; i < clique_size_; i++) {
      int v = p[i];
      if (seen_.marked(v)) {
        if (depth_[e] < depth_[top_[v]]) top_[v] = e;
        continue;
      }
      seen_.mark(v);
      seen_order_[v] = seen_clock_++;
      top_[v] = e;
      for (int x : vertex_nodes_[v])
        if (!picked_.marked(x)) {
          int c = ++seen_count_[x];
          buckets_[c].push_back(x);
          if (c > best) best = c;
        }
    }
  }
}

// Numbers one component's nodes in preorder of its junction tree, records
// each node's ancestors, and fills the component's tables by place.
void ForestLayout::number_preorder(int comp) {
  Component &cp = comps_[comp];
  const std::vector<int> &nodes = cp.nodes;
  first_child_.assign(parent_.size(), -1);
  next_sibling_.resize(parent_.size());
  stack_.clear();
  for (int x : nodes) {
    if (parent_[x] < 0) {
      stack_.push_back(x);
    } else {
      next_sibling_[x] = first_child_[parent_[x]];
      first_child_[parent_[x]] = x;
    }
  }
  order_.clear();
  while (!stack_.empty()) {
    int x = stack_.back();
    stack_.pop_back();
    int at = (int)order_.size();
    place_[x] = at;
    order_.push_back(x);
    uint64_t *a = &anc_words_[(size_t)x * words_];
    if (parent_[x] < 0)
      std::fill(a, a + words_, 0);
    else
      std::copy_n(&anc_words_[(size_t)parent_[x] * words_], words_, a);
    set_bit(a, at);
    for (int c = first_child_[x]; c >= 0; c = next_sibling_[c]) stack_.push_back(c);
  }
  cp.up.resize(order_.size());
  cp.words.resize(order_.size() * words_);
  cp.verts.resize(order_.size() * clique_size_);
  for (size_t at = 0; at < order_.size(); at++) {
    int x = order_[at];
    cp.up[at] = parent_[x] < 0 ? -1 : place_[parent_[x]];
    std::copy_n(&node_words_[(size_t)x * words_], words_, &cp.words[at * words_]);
    std::copy_n(node_verts(x), clique_size_, &cp.verts[at * clique_size_]);
  }
  if (!parts_as_positions()) return;  // nothing reads the links
  cp.links.resize(order_.size());
  for (size_t at = 0; at < order_.size(); at++) {
    int x = order_[at];
    cp.links[at] = positions::place_link(
        node_verts(x), parent_[x] < 0 ? nullptr : node_verts(parent_[x]), clique_size_, cp.up[at]);
  }
}

// Any junction tree gives the same verdicts, but the parts that refused
// hyperedges are judged on are shorter, and need the full reduction far
// less often, when the tree is rooted at its centroid (the node whose
// removal leaves no subtree of more than half the nodes) and kept shallow:
// the tree is laid out once from any node, then again from its centroid.
void ForestLayout::rebuild(int comp) {
  const std::vector<int> &nodes = comps_[comp].nodes;
  lay_out(comp, nodes.back());
  // Each node's subtree size and its largest child subtree, children first.
  subtree_.resize(parent_.size());
  largest_child_.resize(parent_.size());
  for (int x : nodes) subtree_[x] = 1, largest_child_[x] = 0;
  for (size_t i = picked_order_.size(); i-- > 0;) {
    int x = picked_order_[i];
    if (parent_[x] >= 0) {
      subtree_[parent_[x]] += subtree_[x];
      largest_child_[parent_[x]] = std::max(largest_child_[parent_[x]], subtree_[x]);
    }
  }
  int n = (int)nodes.size(), centre = picked_order_[0], best = n;
  for (int x : picked_order_) {
    int score = std::max(n - subtree_[x], largest_child_[x]);
    if (score < best) best = score, centre = x;
  }
  if (centre != picked_order_[0]) lay_out(comp, centre);
  if (words_) number_preorder(comp);
}
