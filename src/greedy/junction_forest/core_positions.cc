#include "greedy/junction_forest/core_positions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/bits.h"

namespace positions {

PlaceLink place_link(const int *node, const int *parent, int size, int up) {
  const unsigned all = (1u << size) - 1;
  unsigned shared = 0, own = all;
  if (parent) {
    // Both lists ascend: one merge finds the common vertices.
    for (int i = 0, j = 0; i < size && j < size;) {
      if (node[i] < parent[j]) {
        i++;
      } else if (parent[j] < node[i]) {
        j++;
      } else {
        shared |= 1u << j;
        own &= ~(1u << i);
        i++, j++;
      }
    }
  }
  uint64_t b = 0;
  for (int i = 0; i < size; i++) b |= (uint64_t)(uint8_t)node[i] << (8 * i);
  PlaceLink l;
  l.bytes = b;
  l.link = shared | own << 8 | ((all & ~own) << size | shared) << 16;
  l.up = up;
  return l;
}

std::vector<uint8_t> carry_table(int size) {
  const int n = 1 << size;
  std::vector<uint8_t> carry((size_t)n * n * n, 0);
  for (int own = 0; own < n; own++)
    for (int theirs = 0; theirs < n; theirs++) {
      if (bit_count(own) != bit_count(theirs)) continue;
      for (int x = 0; x < n; x++) {
        if (x & ~own) continue;
        int to = 0;
        for (int i = 0, j = 0; i < size; i++) {
          if (!(own >> i & 1)) continue;
          while (!(theirs >> j & 1)) j++;
          to |= (x >> i & 1) << j;
          j++;
        }
        carry[((size_t)(own << size | theirs) << size) | x] = (uint8_t)to;
      }
    }
  return carry;
}

namespace {

// The core's size for the part, for cliques of Size vertices and places of PW
// words. Nothing is looked up by vertex: each node is read as positions, its
// i-th vertex as bit i, through its link to its parent.
//
// A vertex of the part lies in the nodes of a subtree of it (that is what
// makes it a junction tree), so it is in two or more of the hyperedges
// exactly when it is in a neighbouring node of the part too, or is one of
// the offered hyperedge's vertices. Of a node, then, what stays is what it
// shares with its parent, with any of its children in the part, or with
// the offered hyperedge; and each vertex is counted at the highest node of
// the part that holds it, where its parent lacks it.
//
// The tests for a node to drop come out on positions alone: what stays of
// the parent holds everything that a node shares with it, so what stays of
// the node lies inside what stays of its parent exactly when none of the
// node's own vertices stays; and what stays of the parent lies inside the
// node exactly when it is no more than the node shares with it, that is,
// when it equals what one child shares (it holds what every child shares).
//
// Often the root alone is to be dropped: it is where the paths meet, and
// what stays of it can lie inside one of its children. Dropping it takes
// one hyperedge from each vertex that stays of it, and nothing more happens
// unless one of them is left in one hyperedge: so the count still holds
// when each of them is in two of the root's children, or in one of them and
// in the offered hyperedge or a node below that child.
//
// Kept out of line: inlined into its caller, its loop ran short of
// registers and kept the count in memory.
template <int Size, int PW>
__attribute__((noinline)) bool core_size_of(const Part &part, const IntVec &shared,
                                            const uint8_t *carried, Children *child, int64_t &r) {
  const PlaceLink *link = part.links;
  const uint64_t *in_part = part.in_part;
  const int deepest = part.deepest;
  constexpr uint32_t all = (1u << Size) - 1;
  // Bits set in a set of positions: one load, where bit_count's dozen
  // operations would stand in every node's path.
  static constexpr uint8_t kCount[64] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                         1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5,
                                         1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5,
                                         2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6};
  // The sets of fewer than two positions, as bits: 0 and the powers of two.
  constexpr uint64_t kFew =
      1ull << 0 | 1ull << 1 | 1ull << 2 | 1ull << 4 | 1ull << 8 | 1ull << 16 | 1ull << 32;
  // The positions of the offered hyperedge's vertices in the node at a
  // place: its vertex bytes against each of them (the first again where
  // there are fewer than Size), all at once.
  const int ns = (int)shared.size();
#if defined(__SSE2__)
  __m128i want[Size];
  for (int j = 0; j < Size; j++) want[j] = _mm_set1_epi8((char)shared[j < ns ? j : 0]);
  auto offered_at = [&](int at) {
    const __m128i node = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&link[at].bytes));
    __m128i eq = _mm_cmpeq_epi8(node, want[0]);
    for (int j = 1; j < Size; j++) eq = _mm_or_si128(eq, _mm_cmpeq_epi8(node, want[j]));
    return (uint32_t)_mm_movemask_epi8(eq) & all;
  };
#else
  uint64_t want[Size];
  for (int j = 0; j < Size; j++) want[j] = 0x0101010101010101ull * (uint8_t)shared[j < ns ? j : 0];
  auto offered_at = [&](int at) {
    // The sum sets the top bit of each byte of x that is not zero, and no
    // carry crosses into the next byte.
    uint64_t hit = 0;
    for (int j = 0; j < Size; j++) {
      const uint64_t x = link[at].bytes ^ want[j];
      hit |= ~(((x & 0x7f7f7f7f7f7f7f7full) + 0x7f7f7f7f7f7f7f7full) | x) & 0x8080808080808080ull;
    }
    uint32_t o = 0;
    for (int i = 0; i < Size; i++) o |= (uint32_t)(hit >> (8 * i + 7) & 1) << i;
    return o;
  };
#endif
  // Below the root, children before parents: the places descend. They are
  // listed first, so that the loop over them keeps its values in registers.
  int places[64];
  int np = 0;
  for (int w = PW - 1; w >= 0; w--) {
    uint64_t b = in_part[w];
    if (w == deepest >> 6) b &= ~(1ull << (deepest & 63));
    for (; b; np++) {
      const int bit = highest_bit(b);
      b &= ~(1ull << bit);
      places[np] = w * 64 + bit;
    }
  }
  int64_t count = 0;
  bool drop = false;
  for (int i = 0; i < np; i++) {
    const int at = places[i];
    const uint32_t below = child[at].acc & 0xff;
    const uint64_t sets = child[at].sets;
    child[at] = Children{};
    const uint32_t l = link[at].link, to_parent = l & 0xff, own = l >> 8 & 0xff;
    const uint32_t offered = offered_at(at);
    const uint32_t stays = (all & ~own) | below | offered;
    count += kCount[stays & own];
    // Fewer than two vertices left, inside the offered hyperedge, inside
    // the parent, or the node holds no more than one child shares.
    drop |= (stays != all) &
            ((bool)((sets | kFew) >> stays & 1) | (stays == offered) | ((stays & own) == 0));
    Children &c = child[link[at].up];
    // What a node hands its parent does not depend on what its children
    // handed it, except in deeper, which only the root reads: so nodes
    // along a path do not wait for each other.
    const uint32_t deeper = below & ~own;  // in the parent and a child
    c.acc = (uint16_t)(c.acc | to_parent | (c.acc & to_parent) << 8);
    c.deeper |= carried[(l >> 16) << Size | deeper];
    c.sets |= 1ull << to_parent;
  }
  // The root: all its vertices are its own.
  const uint32_t acc = child[deepest].acc;
  const uint32_t below = acc & 0xff, two = acc >> 8, deeper = child[deepest].deeper;
  const uint64_t sets = child[deepest].sets;
  child[deepest] = Children{};
  const uint32_t offered = offered_at(deepest);
  const uint32_t stays = below | offered;
  count += kCount[stays];
  if (drop) return false;
  const bool root_drops =
      (stays != all) & ((bool)((sets | kFew) >> stays & 1) | (stays == offered));
  if (root_drops && (stays & ~(two | deeper | (offered & below)))) return false;
  r = count;
  return true;
}

}  // namespace

template <int PW>
bool core_size(const Part &part, const IntVec &shared, int clique_size, const uint8_t *carry,
               Children *child, int64_t &r) {
  switch (clique_size) {
    case 3: return core_size_of<3, PW>(part, shared, carry, child, r);
    case 4: return core_size_of<4, PW>(part, shared, carry, child, r);
    case 5: return core_size_of<5, PW>(part, shared, carry, child, r);
    case 6: return core_size_of<6, PW>(part, shared, carry, child, r);
  }
  return false;
}

// Parts are read as positions past two words of vertices.
template bool core_size<3>(const Part &, const IntVec &, int, const uint8_t *, Children *,
                           int64_t &);
template bool core_size<4>(const Part &, const IntVec &, int, const uint8_t *, Children *,
                           int64_t &);

}  // namespace positions
