// The core of a part whose vertices are numbered afresh, 0, 1, ... in the
// order they are met, so that the reduction on bits works on one word
// whatever the number of vertices, as long as at most 64 take part.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/int_vec.h"
#include "base/marker.h"
#include "greedy/junction_forest/core_bits.h"

namespace renumbered {

// Numbers vertices in the order they are met, on a marker over all
// vertices; count is how many were met.
class Renumbering {
 public:
  explicit Renumbering(Marker &codes) : codes_(codes) { codes.new_round(); }
  int operator()(int v) { return (int)codes_.number(v, count_); }
  int count() const { return (int)count_; }

 private:
  Marker &codes_;
  uint32_t count_ = 0;
};

// The core's size for one component's part, the places in_part (PW words;
// deepest is its root), read from the component's place tables: verts
// (clique_size vertices a place) and up (each place's parent place). False
// when more than 64 vertices take part.
template <int PW>
bool core_size_of_part(const int *verts, const int *up, int clique_size, const IntVec &shared,
                       const uint64_t *in_part, int deepest, Marker &codes, int64_t &r) {
  bits::SmallPart<1> sp;
  Renumbering bit(codes);
  bits::Bits<1> s{};
  for (int v : shared) s.w[0] |= 1ull << (bit(v) & 63);
  if (bit.count() > 64) return false;
  bits::Counts<1> counts;
  counts.begin(s);
  const int n = clique_size;
  bool fits =
      bits::read_part<1, PW>(up, in_part, deepest, sp, counts, [&](int at, bits::Bits<1> &node) {
        // In a local: node may alias the codes, so each |= would be a store.
        uint64_t w = 0;
        const int *p = verts + (size_t)at * n;
        for (int i = 0; i < n; i++) w |= 1ull << (bit(p[i]) & 63);
        node.w[0] = w;
        // Numbers are given in order, so one past 63 shows as a count above 64.
        return bit.count() <= 64;
      });
  if (!fits) return false;
  r = bits::core_size_part<1>(sp, counts);
  return true;
}

// The core's size for the nodes of a walked part (node_verts: every node's
// clique_size vertices; up: each part node's parent by position, -1 at a
// root) with the offered hyperedge's shared vertices. False when more than
// 64 vertices take part.
bool core_size_of_nodes(const std::vector<int> &nodes, const int *node_verts, int clique_size,
                        const IntVec &shared, const int *up, Marker &codes,
                        std::vector<uint64_t> &local, bits::MaskScratch &scratch, int64_t &r);

}  // namespace renumbered
