// The core of a part with vertex sets as bits: NW words of 64 vertices each,
// numbered directly (up to 64 * NW vertices) or afresh for the part. The
// reduction takes every leaf at once on bit masks and drops the hyperedges
// left with one vertex or inside another, until nothing changes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/bits.h"
#include "base/int_vec.h"

namespace bits {

template <int NW>
struct Bits {
  uint64_t w[NW];
  bool any() const {
    uint64_t o = 0;
    for (int i = 0; i < NW; i++) o |= w[i];
    return o != 0;
  }
  // Whether this lies inside b.
  bool inside(const Bits &b) const {
    uint64_t o = 0;
    for (int i = 0; i < NW; i++) o |= w[i] & ~b.w[i];
    return o == 0;
  }
  bool fewer_than_two() const {
    int words = 0;
    bool two = false;
    for (int i = 0; i < NW; i++) {
      words += w[i] != 0;
      two |= (w[i] & (w[i] - 1)) != 0;
    }
    return words < 2 && !two;
  }
  int count() const {
    int n = 0;
    for (int i = 0; i < NW; i++) n += bit_count(w[i]);
    return n;
  }
};

// Counts the ne hyperedges holding each vertex, takes every vertex that one
// hyperedge alone holds out of it, and marks in changed the hyperedges that
// lost one. Returns the vertices held by two or more; took tells whether
// any was taken.
template <int NW>
Bits<NW> take_leaves(Bits<NW> *mask, char *changed, size_t ne, bool &took) {
  Bits<NW> once{}, more{};
  for (size_t e = 0; e < ne; e++)
    for (int i = 0; i < NW; i++) {
      more.w[i] |= once.w[i] & mask[e].w[i];
      once.w[i] |= mask[e].w[i];
    }
  for (int i = 0; i < NW; i++) once.w[i] &= ~more.w[i];
  took = once.any();
  for (size_t e = 0; e < ne; e++) {
    bool hit = false;
    for (int i = 0; i < NW; i++) {
      hit |= (mask[e].w[i] & once.w[i]) != 0;
      mask[e].w[i] &= ~once.w[i];
    }
    changed[e] = hit;
  }
  return more;
}

// The reduction of a part, taken on from a state after its first leaves are
// gone: mask holds what is left of each of its np nodes, then the offered
// hyperedge's shared vertices last; changed marks the hyperedges that lost
// vertices, up each node's parent by position in the part (-1 at a root),
// and more the vertices in two or more hyperedges. Every leaf lies in one
// hyperedge only, so all of them are taken at once; then the hyperedges they
// were taken from are dropped when they are left with one vertex or lie
// inside another. The rest is the same whatever the order. Without a drop
// no new leaf appears. Returns the number of vertices left.
//
// The edges of the part form a tree, with the offered hyperedge's shared
// vertices as the last edge. A clique that has shrunk inside another clique
// lies inside its neighbour on the way there (whatever it still holds is in
// every clique on that way, and none of it can have been taken from them),
// so only neighbours need a look, and a dropped clique hands its neighbours
// to one of its own. With more than 64 nodes every hyperedge is looked at
// instead of the neighbours.
template <int NW>
int64_t reduce_part(Bits<NW> *mask, char *changed, const int *up, size_t np, Bits<NW> more) {
  size_t ne = np + 1, last = np;
  bool tree = np <= 64;
  uint64_t adj[64] = {};
  if (tree)
    for (size_t e = 0; e < np; e++)
      if (up[e] >= 0) {
        adj[e] |= 1ull << up[e];
        adj[up[e]] |= 1ull << e;
      }
  auto inside = [&](size_t e, size_t f) { return mask[f].any() && mask[e].inside(mask[f]); };
  for (;;) {
    bool dropped = false;
    for (size_t e = 0; e < ne; e++) {
      if (!changed[e]) continue;
      changed[e] = 0;
      bool drop = mask[e].fewer_than_two();
      if (!tree || e == last) {
        for (size_t f = 0; f < ne && !drop; f++)
          if (f != e && inside(e, f)) drop = true;
        if (drop) {
          mask[e] = Bits<NW>{};
          dropped = true;
        }
        continue;
      }
      int hub = -1;
      for (uint64_t n = adj[e]; n && !drop; n &= n - 1) {
        int f = lowest_bit(n);
        if (inside(e, f)) {
          drop = true;
          hub = f;
        }
      }
      if (!drop && inside(e, last)) drop = true;
      if (!drop) continue;
      mask[e] = Bits<NW>{};
      dropped = true;
      if (hub < 0 && adj[e]) hub = lowest_bit(adj[e]);
      for (uint64_t n = adj[e]; n; n &= n - 1) {
        int g = lowest_bit(n);
        adj[g] &= ~(1ull << e);
        if (g != hub) {
          adj[g] |= 1ull << hub;
          adj[hub] |= 1ull << g;
        }
      }
      adj[e] = 0;
    }
    if (!dropped) break;
    // Count again, and take the new leaves.
    bool took;
    more = take_leaves<NW>(mask, changed, ne, took);
    if (!took) break;
  }
  return more.count();
}

// The reduction of a part from its start: counts, takes the first leaves,
// and goes on as reduce_part.
template <int NW>
int64_t reduce_masks(Bits<NW> *mask, char *changed, const int *up, size_t np) {
  bool took;
  Bits<NW> more = take_leaves<NW>(mask, changed, np + 1, took);
  return reduce_part<NW>(mask, changed, up, np, more);
}

// The masks and change marks of a reduction on bits, kept between calls.
struct MaskScratch {
  std::vector<uint64_t> words;
  std::vector<char> changed;
};

// The core's size for a part of np nodes (up: each node's parent by position
// in the part, -1 at a root) with the offered hyperedge's shared vertices:
// fill(e, m) sets hyperedge e's vertices in m, the offered one's (e = np)
// last.
template <int NW, class Fill>
int64_t core_size_masks(size_t np, const int *up, MaskScratch &scratch, Fill &&fill) {
  scratch.words.assign((np + 1) * NW, 0);
  scratch.changed.assign(np + 1, 0);
  Bits<NW> *mask = reinterpret_cast<Bits<NW> *>(scratch.words.data());
  for (size_t e = 0; e <= np; e++) fill(e, mask[e]);
  return reduce_masks<NW>(mask, scratch.changed.data(), up, np);
}

// The hyperedges holding each vertex, as the part's nodes join: in one or
// more, two or more (the vertices that stay); s is the offered hyperedge's
// shared vertices, counted first. Most judgements need no more; the counts
// of three or more and four or more are taken apart when one does.
template <int NW>
struct Counts {
  Bits<NW> s, c1, c2;
  void begin(const IntVec &shared) {
    Bits<NW> b{};
    for (int v : shared) set_bit(b.w, v);
    begin(b);
  }
  void begin(const Bits<NW> &shared) {
    s = c1 = shared;
    c2 = Bits<NW>{};
  }
  void add(const Bits<NW> &a) {
    for (int i = 0; i < NW; i++) {
      c2.w[i] |= c1.w[i] & a.w[i];
      c1.w[i] |= a.w[i];
    }
  }
};

// A part of at most 64 nodes, by position: each node's vertices and the
// position of its parent (-1 at the root).
template <int NW>
struct SmallPart {
  Bits<NW> node[64];
  int up[64];
  size_t size;
};

// Reads one component's part, the places in_part (PW words of bits; deepest
// is its root), into sp in place order, so that every node's parent comes
// before it, and counts its vertices; up gives each place's parent place,
// and node_bits(at, bits) the vertices of the node at place at, or false to
// give up.
template <int NW, int PW, class NodeBits>
bool read_part(const int *up, const uint64_t *in_part, int deepest, SmallPart<NW> &sp,
               Counts<NW> &counts, NodeBits &&node_bits) {
  int place_of[64 * PW];  // written for each place before its children read it
  size_t e = 0;
  for (int w = 0; w < PW; w++)
    for (uint64_t b = in_part[w]; b; b &= b - 1) {
      int at = w * 64 + lowest_bit(b);
      if (!node_bits(at, sp.node[e])) return false;
      place_of[at] = (int)e;
      sp.up[e] = at == deepest ? -1 : place_of[up[at]];
      counts.add(sp.node[e]);
      e++;
    }
  sp.size = e;
  return true;
}

// The core's size for one component's part, a tree of at most 64 nodes,
// with the offered hyperedge's vertices in that component and the counts of
// the hyperedges holding each vertex. The vertices in two or more of these
// hyperedges stay and the others go.
//
// Then a shrunken node that is left with fewer than two vertices or lies
// inside a neighbour or the offered hyperedge is dropped. Often none is, and
// no new leaf appears: the rest is the core. Dropping a node takes one
// hyperedge from each vertex it still holds, and a new leaf appears only
// where that leaves a vertex in one hyperedge. A drop links the node's
// neighbours to the one it lies in, and a node that comes to lie inside a
// new neighbour so already lay inside the dropped node; so when every vertex
// stays in two or more hyperedges after all the nodes found here are
// dropped, nothing else happens, and the core still has every vertex that
// lies in two or more. Otherwise the reduction goes on from the first state.
template <int NW>
int64_t core_size_part(const SmallPart<NW> &part, const Counts<NW> &counts) {
  const Bits<NW> &s = counts.s, &more = counts.c2;
  size_t np = part.size;
  // What is left of each node, and whether it lost a vertex.
  Bits<NW> mask[65];
  char changed[65];
  for (size_t e = 0; e < np; e++) {
    uint64_t gone = 0;
    for (int i = 0; i < NW; i++) {
      mask[e].w[i] = part.node[e].w[i] & more.w[i];
      gone |= part.node[e].w[i] & ~more.w[i];
    }
    changed[e] = gone != 0;
  }
  // The vertices of the nodes to drop: in one or more, two or more, three
  // or more of them. A node is counted once however often it is found.
  Bits<NW> d1{}, d2{}, d3{};
  char dropping[64] = {};
  bool found = false;
  auto to_drop = [&](size_t e) {
    if (dropping[e]) return;
    dropping[e] = 1;
    found = true;
    for (int i = 0; i < NW; i++) {
      d3.w[i] |= d2.w[i] & mask[e].w[i];
      d2.w[i] |= d1.w[i] & mask[e].w[i];
      d1.w[i] |= mask[e].w[i];
    }
  };
  for (size_t e = 0; e < np; e++) {
    if (changed[e] && (mask[e].fewer_than_two() || mask[e].inside(s))) to_drop(e);
    int p = part.up[e];
    if (p < 0) continue;
    // The node against its parent, both ways.
    if (changed[e] && mask[e].inside(mask[p])) to_drop(e);
    if (changed[p] && mask[p].inside(mask[e])) to_drop(p);
  }
  if (!found) return more.count();
  // The vertices in three or more and in four or more hyperedges.
  Bits<NW> c1 = s, c2{}, c3{}, c4{};
  for (size_t e = 0; e < np; e++)
    for (int i = 0; i < NW; i++) {
      const uint64_t a = part.node[e].w[i];
      c4.w[i] |= c3.w[i] & a;
      c3.w[i] |= c2.w[i] & a;
      c2.w[i] |= c1.w[i] & a;
      c1.w[i] |= a;
    }
  // A vertex keeps two or more hyperedges if it is in no node to drop, or
  // in one and three or more hyperedges, or in two and four or more.
  uint64_t short_of_two = 0;
  for (int i = 0; i < NW; i++)
    short_of_two |= (d1.w[i] & ~d2.w[i] & ~c3.w[i]) | (d2.w[i] & ~d3.w[i] & ~c4.w[i]) | d3.w[i];
  if (!short_of_two) return more.count();

  mask[np] = s;
  changed[np] = 0;
  return reduce_part<NW>(mask, changed, part.up, np, more);
}

}  // namespace bits
