#include "greedy/junction_forest/junction_forest.h"

#include <algorithm>

#include "base/bits.h"
#include "base/error.h"
#include "greedy/junction_forest/core_renumbered.h"

void JunctionForest::reset(int nv, int k) {
  layout_.reset(nv, k);
  vertex_tree_.reset(nv);
  carry_.clear();
  if (layout_.parts_as_positions()) carry_ = positions::carry_table(k + 1);
  touches_.clear();
  children_.assign(64 * ForestLayout::kMaxWords, positions::Children{});
  codes_.assign(nv);
  walked_.assign(0);
  general_.reset(nv);
}

// The refused edge {u, v} of a tree: its core is the path from u to v.
Judgement JunctionForest::judge_edge(int u, int v) const {
  int cu = layout_.component_of(u), cv = layout_.component_of(v);
  if (cu < 0 || cv < 0 || cu != cv) return Judgement{true, 0};
  int64_t r = vertex_tree_.path_vertices(u, v);
  int64_t n = layout_.vertices();
  int64_t c = layout_.components();
  return Judgement{false, n - (c - 1) - r};
}

// Inlined, as the next two are, into the judgement: called apart, they cost
// a tenth more of its work.
[[gnu::always_inline]] inline size_t JunctionForest::group_by_component(const IntVec &hv,
                                                                        int &fresh) {
  size_t ntouched = 0;
  fresh = 0;
  for (int v : hv) {
    int c = layout_.component_of(v);
    if (c < 0) {
      fresh++;
      continue;
    }
    size_t t = 0;
    while (t < ntouched && touches_[t].comp != c) t++;
    if (t == ntouched) {
      if (t == touches_.size()) touches_.emplace_back();
      touches_[t].comp = c;
      touches_[t].shared.clear();
      ntouched++;
    }
    touches_[t].shared.push_back(v);
  }
  return ntouched;
}

// The part is read off the ancestor sets of the shared vertices' highest
// nodes: the nodes above all of them but the deepest such one are not in
// it. False when two components' parts have two or more nodes, or the part
// has more than 64.
template <int NW>
[[gnu::always_inline]] inline bool JunctionForest::find_single_part(size_t ntouched,
                                                                    SinglePart &part) const {
  part.comp = -1;
  part.shared = nullptr;
  part.deepest = -1;
  for (size_t i = 0; i < ntouched; i++) {
    const Touch &t = touches_[i];
    if (t.shared.size() == 1) continue;
    uint64_t any[NW] = {}, all[NW];
    int first = layout_.top(t.shared[0]);
    bool one = true;
    std::fill(all, all + NW, ~0ull);
    for (int v : t.shared) {
      int x = layout_.top(v);
      one &= x == first;
      const uint64_t *a = layout_.ancestors(x);
      for (int w = 0; w < NW; w++) {
        any[w] |= a[w];
        all[w] &= a[w];
      }
    }
    if (one) continue;                 // one node holds all that h shares
    if (part.comp >= 0) return false;  // two parts: the general way
    part.comp = t.comp;
    part.shared = &t.shared;
    part.deepest = -1;
    for (int w = NW - 1; w >= 0 && part.deepest < 0; w--)
      if (all[w]) part.deepest = w * 64 + highest_bit(all[w]);
    if (part.deepest < 0) return false;
    size_t size = 0;
    for (int w = 0; w < NW; w++) {
      part.in_part[w] = any[w] & ~all[w];
      size += bit_count(part.in_part[w]);
    }
    set_bit(part.in_part, part.deepest);
    if (size + 1 > 64) return false;
  }
  return true;
}

template <int NW>
bool JunctionForest::core_by_positions(const SinglePart &part, int64_t &r) {
  const Component &cp = layout_.component(part.comp);
  positions::Part p{cp.links.data(), part.in_part, part.deepest};
  return positions::core_size<NW>(p, *part.shared, layout_.clique_size(), carry_.data(),
                                  children_.data(), r);
}

template <int NW>
bool JunctionForest::core_by_renumbering(const SinglePart &part, int64_t &r) {
  const Component &cp = layout_.component(part.comp);
  return renumbered::core_size_of_part<NW>(cp.verts.data(), cp.up.data(), layout_.clique_size(),
                                           *part.shared, part.in_part, part.deepest, codes_, r);
}

template <int NW>
[[gnu::always_inline]] inline int64_t JunctionForest::core_by_words(const SinglePart &part) const {
  const Component &cp = layout_.component(part.comp);
  bits::SmallPart<NW> sp;
  bits::Counts<NW> counts;
  counts.begin(*part.shared);
  const bits::Bits<NW> *words = reinterpret_cast<const bits::Bits<NW> *>(cp.words.data());
  bits::read_part<NW, NW>(cp.up.data(), part.in_part, part.deepest, sp, counts,
                          [&](int at, bits::Bits<NW> &node) {
                            node = words[at];
                            return true;
                          });
  return bits::core_size_part<NW>(sp, counts);
}

// The nodes of a component that the core search needs: the paths from the
// highest node holding each shared vertex up to where they meet, appended
// to part_. The rest of the component reduces into them: a branch off these
// paths holds of the shared vertices only what the node it hangs from holds,
// so its other vertices are leaves and what remains of it lies inside that
// node.
[[gnu::always_inline]] inline void JunctionForest::walk_part(const IntVec &shared) {
  walked_.new_round();
  front_.clear();
  part_.clear();
  for (int s : shared) {
    int t = layout_.top(s);
    if (!walked_.marked(t)) {
      walked_.mark(t);
      front_.push_back(Front{layout_.depth(t), t});
      part_.push_back(t);
    }
  }
  // Walk the deepest front node up until all meet: the deepest one goes up
  // while it is at least as deep as the next deepest; it stops where it
  // meets a node already walked.
  size_t nf = front_.size();
  while (nf > 1) {
    size_t d = 0;
    int second = -1;
    for (size_t i = 1; i < nf; i++) {
      if (front_[i].depth > front_[d].depth) {
        second = front_[d].depth;
        d = i;
      } else if (front_[i].depth > second) {
        second = front_[i].depth;
      }
    }
    Front &f = front_[d];
    while (f.depth >= second) {
      int next = layout_.parent(f.node);
      if (walked_.marked(next)) {
        f = front_[--nf];
        break;
      }
      walked_.mark(next);
      part_.push_back(next);
      f.node = next;
      f.depth--;
    }
  }
}

// Walks the parts of every touched component into walk_nodes_ and
// walk_shared_, with each node's parent among them by position in walk_up_;
// false when no part has two or more nodes.
[[gnu::always_inline]] inline bool JunctionForest::walk_parts(size_t ntouched) {
  walk_nodes_.clear();
  walk_shared_.clear();
  for (size_t i = 0; i < ntouched; i++) {
    const Touch &t = touches_[i];
    if (t.shared.size() == 1) continue;
    walk_part(t.shared);
    if (part_.size() == 1) continue;  // one node holds all that h shares
    walk_nodes_.insert(walk_nodes_.end(), part_.begin(), part_.end());
    walk_shared_.insert(walk_shared_.end(), t.shared.begin(), t.shared.end());
  }
  if (walk_nodes_.empty()) return false;
  walked_.new_round();
  for (size_t i = 0; i < walk_nodes_.size(); i++) walked_.mark(walk_nodes_[i], (uint32_t)i);
  walk_up_.resize(walk_nodes_.size());
  for (size_t i = 0; i < walk_nodes_.size(); i++) {
    int up = layout_.parent(walk_nodes_[i]);
    walk_up_[i] = up >= 0 && walked_.marked(up) ? (int)walked_.value(up) : -1;
  }
  return true;
}

template <int NW>
int64_t JunctionForest::core_of_walk_by_words() {
  size_t np = walk_nodes_.size();
  return bits::core_size_masks<NW>(np, walk_up_.data(), masks_, [&](size_t e, bits::Bits<NW> &m) {
    if (e < np) {
      m = *reinterpret_cast<const bits::Bits<NW> *>(layout_.node_words(walk_nodes_[e]));
    } else {
      for (int v : walk_shared_) set_bit(m.w, v);
    }
  });
}

bool JunctionForest::core_of_walk_renumbered(int64_t &r) {
  return renumbered::core_size_of_nodes(walk_nodes_, layout_.all_node_verts(),
                                        layout_.clique_size(), walk_shared_, walk_up_.data(),
                                        codes_, renumbered_words_, masks_, r);
}

int64_t JunctionForest::core_of_walk_general() {
  return general::core_size(walk_nodes_, layout_.all_node_verts(), layout_.clique_size(),
                            walk_shared_, general_);
}

// The number of vertices of the core of the forest with the offered
// hyperedge, found in the first of these ways that applies (NW: the words of
// a vertex set as bits, 0 past 64 * kMaxWords vertices):
// 1. At most one touched component's part has two or more nodes, and that
//    one at most 64: the part is read off the ancestor sets of the nodes
//    that hold the shared vertices, and then
//    a. read as positions (past two words of vertices), unless a node of it
//       may be dropped after the first leaves;
//    b. with its vertices numbered afresh into one word (past two words),
//       unless more than 64 take part;
//    c. on the words of its vertices.
// 2. Otherwise the parts are walked up from those nodes and reduced together
//    a. on the words of their vertices;
//    b. with their vertices numbered afresh, unless more than 64 take part;
//    c. on vertex lists, by the general reduction.
template <int NW>
[[gnu::always_inline]] inline int64_t JunctionForest::core_size(size_t ntouched) {
  if constexpr (NW > 0) {
    SinglePart part;
    if (find_single_part<NW>(ntouched, part)) {
      if (part.comp < 0) return 0;  // one node holds all that h shares with each component
      int64_t r;
      if constexpr (NW >= 3) {
        if (layout_.parts_as_positions() && core_by_positions<NW>(part, r)) return r;
        if (core_by_renumbering<NW>(part, r)) return r;
      }
      return core_by_words<NW>(part);
    }
  }
  if (!walk_parts(ntouched)) return 0;
  if constexpr (NW > 0) {
    return core_of_walk_by_words<NW>();
  } else {
    int64_t r;
    if (core_of_walk_renumbered(r)) return r;
    return core_of_walk_general();
  }
}

// Every way of finding the core that applies, against the general reduction
// of the walked parts.
template <int NW>
void JunctionForest::cross_check(size_t ntouched, int64_t r) {
  int64_t reference = walk_parts(ntouched) ? core_of_walk_general() : 0;
  CROSS_CHECK(CheckSite::cross_core, r == reference,
              "the core has %lld vertices, the general reduction %lld", (long long)r,
              (long long)reference);
  int64_t other;
  if constexpr (NW > 0) {
    SinglePart part;
    if (find_single_part<NW>(ntouched, part) && part.comp >= 0) {
      if constexpr (NW >= 3) {
        if (layout_.parts_as_positions() && core_by_positions<NW>(part, other))
          CROSS_CHECK(CheckSite::cross_positions, other == reference,
                      "positions: %lld vertices, the general %lld", (long long)other,
                      (long long)reference);
        if (core_by_renumbering<NW>(part, other))
          CROSS_CHECK(CheckSite::cross_renumbered_part, other == reference,
                      "renumbered part: %lld vertices, the general %lld", (long long)other,
                      (long long)reference);
      }
      other = core_by_words<NW>(part);
      CROSS_CHECK(CheckSite::cross_part_words, other == reference,
                  "words of the part: %lld vertices, the general %lld", (long long)other,
                  (long long)reference);
    }
  }
  if (!walk_parts(ntouched)) return;
  if constexpr (NW > 0) {
    other = core_of_walk_by_words<NW>();
    CROSS_CHECK(CheckSite::cross_walk_words, other == reference,
                "words of the walk: %lld vertices, the general %lld", (long long)other,
                (long long)reference);
  }
  if (core_of_walk_renumbered(other))
    CROSS_CHECK(CheckSite::cross_walk_renumbered, other == reference,
                "renumbered walk: %lld vertices, the general %lld", (long long)other,
                (long long)reference);
}

Judgement JunctionForest::judge(const IntVec &hv) {
  if (layout_.clique_size() == 2) return judge_edge(hv[0], hv[1]);
  int fresh = 0;
  size_t ntouched = group_by_component(hv, fresh);
  int64_t r;
  switch (layout_.words()) {
    case 1: r = core_size<1>(ntouched); break;
    case 2: r = core_size<2>(ntouched); break;
    case 3: r = core_size<3>(ntouched); break;
    case 4: r = core_size<4>(ntouched); break;
    default: r = core_size<0>(ntouched); break;
  }
  if (cross_checks()) {
    switch (layout_.words()) {
      case 1: cross_check<1>(ntouched, r); break;
      case 2: cross_check<2>(ntouched, r); break;
      case 3: cross_check<3>(ntouched, r); break;
      case 4: cross_check<4>(ntouched, r); break;
      default: cross_check<0>(ntouched, r); break;
    }
  }
  if (r == 0) return Judgement{true, 0};
  int64_t n = layout_.vertices() + fresh;
  int64_t c = layout_.components() - (int64_t)ntouched + 1;
  return Judgement{false, n - (c - 1) - r};
}

void JunctionForest::attach(const IntVec &hv, const Judgement &judgement) {
  ENSURE(CheckSite::attach_refused, judgement.accept);
  int fresh;
  size_t ntouched = group_by_component(hv, fresh);
  joined_.clear();
  for (size_t i = 0; i < ntouched; i++) joined_.push_back(touches_[i].comp);
  // The new hyperedge joins the components it touches into the largest.
  int main = layout_.largest(joined_);
  // With k = 1, the end of the edge that is in main already, if one is.
  int anchor = -1, loose = hv[0];
  if (layout_.clique_size() == 2 && main >= 0)
    for (int i = 0; i < 2; i++)
      if (layout_.component_of(hv[i]) == main) {
        anchor = hv[i];
        loose = hv[1 - i];
      }
  main = layout_.attach(hv, main, joined_);
  walked_.grow(layout_.size());
  if (layout_.clique_size() == 2)
    vertex_tree_.hang(loose, anchor, layout_);  // no junction tree needed
  else
    layout_.rebuild(main);
}
