#include "greedy_htree/junction_forest.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int kk;                        // vertices per hyperedge, k+1
int nvert;                     // nv
std::vector<int> verts;        // node j's vertices at [j*kk, j*kk+kk), ascending
std::vector<int> parent;       // node -> parent node, -1 at a root
std::vector<int> depth;        // node -> distance to its root
std::vector<int> comp_of;      // vertex -> component, -1 when in no hyperedge
std::vector<int> top;          // vertex -> the node of least depth holding it
std::vector<std::vector<int>> comp_nodes;  // component -> its nodes
int ncomp = 0;                 // components with at least one hyperedge
int nverts = 0;                // vertices in some hyperedge

// Scratch marks, stamped so that nothing needs clearing between calls.
std::vector<unsigned> node_mark, vert_mark;
unsigned mark_now = 0;
std::vector<int> vert_count;   // vertex -> hyperedges holding it, in the core search
std::vector<std::vector<int>> vert_nodes;  // vertex -> the nodes holding it
std::vector<int> seen_count;   // node -> its vertices seen, while a tree is laid out
std::vector<int64_t> seen_order;  // vertex -> when it was seen
int64_t seen_clock = 0;
// With k = 1 the hyperforest is a forest of edges, and a refused edge's
// core is the tree path between its ends: each component is kept as a
// rooted tree of its vertices too.
std::vector<int> vparent, vdepth;
std::vector<int> node_pos;     // node -> its place in the part, while judged
// node -> its vertices as bits in nwords words, when nv <= 64 * kMaxWords.
constexpr int kMaxWords = 4;
int nwords = 0;
std::vector<uint64_t> node_words;
// With node_words, each component's junction tree in preorder: pre_of[x]
// is node x's place in its component's preorder, and anc_words[x] holds
// (nwords words, by place) x and the nodes above it: a component has fewer
// than nv nodes, so places fit the words of the vertices. Ancestors come
// before their descendants, so the deepest node of an ancestor set has the
// highest place.
std::vector<int> pre_of;
std::vector<uint64_t> anc_words;
// By component and place: the place of the node's parent (-1 at the root)
// and the node's vertices (nwords words each), so that a part is read in
// place order without going through node numbers.
std::vector<std::vector<int>> pre_parent;
std::vector<std::vector<uint64_t>> pre_words;
// By component and place: the node's vertices (kk each).
std::vector<std::vector<int>> pre_verts;
// By component and place, when kk <= kMaxPositions and nv <= 256, what a
// part is read as positions from (bit i for the i-th of a node's ascending
// vertices): the node's vertices as bytes, the i-th in byte i; its link to
// its parent, whose low byte holds the positions of the parent's vertices
// that the node shares, the next the node's own positions that its parent
// lacks, and the high half the node's and the parent's positions of what
// they share, as carry indexes them; and the parent's place (-1 at the
// root). One record, so that reading a node takes one base address.
constexpr int kMaxPositions = 6;
// Whether parts are read as positions: past two words of vertices, where
// it costs less than the words (nwords is 0 past kMaxWords).
bool parts_as_positions() { return nwords >= 3 && kk <= kMaxPositions; }
struct PlaceLink {
  uint64_t bytes;
  uint32_t link;
  int32_t up;
};
std::vector<std::vector<PlaceLink>> pre_link;

// A set of the vertices that a node shares with its parent, carried from
// the node's positions to the parent's: carry[((own << kk) | parent's) << kk
// | x] for x among own, the positions of the shared vertices in the node
// and in the parent. They come in the same order in both ascending lists,
// so the j-th of own goes to the j-th of the parent's.
std::vector<uint8_t> carry;

// For a part whose vertices are numbered afresh, part_code[v] holds the
// call's stamp shifted up 32 bits with v's new number below, so that one
// load tells both whether v was met in this call and its number, and
// nothing needs clearing. A run makes fewer than 2^31 calls.
std::vector<uint64_t> part_code;
uint64_t part_stamp = 0;

// Numbers the vertices of one part 0, 1, ... in the order they are met;
// count is how many were met. Without branches: whether a vertex was met
// before is as good as random.
struct Renumbering {
  const uint64_t stamp = ++part_stamp << 32;
  uint64_t *const code = part_code.data();
  int count = 0;
  int operator()(int v) {
    uint64_t c = code[v];
    bool met = (c & ~0xffffffffull) == stamp;
    // A select on masks: written as ?: the compiler may make it a branch,
    // and a branch on met is mispredicted about as often as not.
    uint32_t keep = 0u - (uint32_t)met;
    uint32_t b = ((uint32_t)c & keep) | ((uint32_t)count & ~keep);
    count += !met;
    code[v] = stamp | b;
    return (int)b;
  }
};

unsigned next_mark() {
  if (++mark_now == 0) {
    std::fill(node_mark.begin(), node_mark.end(), 0);
    std::fill(vert_mark.begin(), vert_mark.end(), 0);
    mark_now = 1;
  }
  return mark_now;
}

const int *node_verts(int j) { return &verts[(size_t)j * kk]; }

bool node_has(int j, int v) {
  const int *p = node_verts(j);
  return std::binary_search(p, p + kk, v);
}

// What forest_judge found, for forest_attach: the components h touches
// and the vertices it shares with each.
struct Touch {
  int comp;
  IntVec shared;
};
std::vector<Touch> touched;
size_t ntouched_ = 0;

// The nodes of the component that the core search needs: the paths from
// the highest node holding each shared vertex up to where they meet. The
// rest of the component reduces into them: a branch off these paths holds
// of the shared vertices only what the node it hangs from holds, so its
// other vertices are leaves and what remains of it lies inside that node.
void core_part(const IntVec &shared, std::vector<int> &part) {
  unsigned m = next_mark();
  struct Front {
    int depth, node;
  };
  static std::vector<Front> front;
  front.clear();
  part.clear();
  for (int s : shared) {
    int t = top[s];
    if (node_mark[t] != m) {
      node_mark[t] = m;
      front.push_back(Front{depth[t], t});
      part.push_back(t);
    }
  }
  // Walk the deepest front node up until all meet: the deepest one goes up
  // while it is at least as deep as the next deepest; it stops where it
  // meets a node already walked.
  size_t nf = front.size();
  while (nf > 1) {
    size_t d = 0;
    int second = -1;
    for (size_t i = 1; i < nf; i++) {
      if (front[i].depth > front[d].depth) {
        second = front[d].depth;
        d = i;
      } else if (front[i].depth > second) {
        second = front[i].depth;
      }
    }
    Front &f = front[d];
    while (f.depth >= second) {
      int next = parent[f.node];
      if (node_mark[next] == m) {
        f = front[--nf];
        break;
      }
      node_mark[next] = m;
      part.push_back(next);
      f.node = next;
      f.depth--;
    }
  }
}

// The number of vertices left when the hyperedges of the given nodes and
// the offered hyperedge's shared vertices are reduced as far as they go:
// a vertex in one hyperedge only is taken out of it, and a hyperedge that
// is left with one vertex, or inside another, is dropped.
int64_t core_size_general(const std::vector<int> &nodes, const IntVec &shared);

// For the reduction on bit masks (reduce_part below), the edges of the part
// form a tree (each node's parent in the part, or -1 at a root), with the
// offered hyperedge's shared vertices as the last edge.
// A clique that has shrunk inside another clique lies inside its neighbour
// on the way there (whatever it still holds is in every clique on that way,
// and none of it can have been taken from them), so only neighbours need a
// look, and a dropped clique hands its neighbours to one of its own.
std::vector<int> part_up;  // edge -> its parent edge in the part, or -1


// The number of bits set, without a library call where the compiler may not
// use a machine instruction.
int bit_count(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return (int)((x * 0x0101010101010101ull) >> 56);
}

// Vertex sets of at most 64 * NW vertices as bits, for the reduction of a
// part whose nodes are numbered directly.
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

template <int NW>
const Bits<NW> &node_set(int x) {
  return *reinterpret_cast<const Bits<NW> *>(&node_words[(size_t)x * NW]);
}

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

// The reduction of the part, taken on from a state after its first leaves
// are gone: mask holds what is left of each of its np nodes, then the
// offered hyperedge's shared vertices last; changed marks the hyperedges
// that lost vertices, up each node's parent by position (-1 at a root), and
// more the vertices in two or more hyperedges. Every leaf lies in one
// hyperedge only, so all of them are taken at once; then the hyperedges
// they were taken from are dropped when they are left with one vertex or lie
// inside another. The rest is the same whatever the order. Without a drop
// no new leaf appears. With more than 64 nodes every hyperedge is looked at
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
        int f = __builtin_ctzll(n);
        if (inside(e, f)) {
          drop = true;
          hub = f;
        }
      }
      if (!drop && inside(e, last)) drop = true;
      if (!drop) continue;
      mask[e] = Bits<NW>{};
      dropped = true;
      if (hub < 0 && adj[e]) hub = __builtin_ctzll(adj[e]);
      for (uint64_t n = adj[e]; n; n &= n - 1) {
        int g = __builtin_ctzll(n);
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

// The reduction of the part from its start: counts, takes the first
// leaves, and goes on as reduce_part.
template <int NW>
int64_t reduce_masks(Bits<NW> *mask, char *changed, const int *up, size_t np) {
  bool took;
  Bits<NW> more = take_leaves<NW>(mask, changed, np + 1, took);
  return reduce_part<NW>(mask, changed, up, np, more);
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
    for (int v : shared) b.w[v >> 6] |= 1ull << (v & 63);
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

// A part of at most 64 nodes, by place: each node's vertices and the place
// of its parent (-1 at the root).
template <int NW>
struct SmallPart {
  Bits<NW> node[64];
  int up[64];
  size_t size;
};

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

// The reduction of the parts with their vertices as bits (NW words each):
// fill(e, m) sets hyperedge e's, the offered one's last.
template <int NW, class Fill>
int64_t core_size_bits(size_t np, Fill &&fill) {
  static std::vector<Bits<NW>> mask;
  static std::vector<char> changed;
  mask.assign(np + 1, Bits<NW>{});
  changed.assign(np + 1, 0);
  for (size_t e = 0; e <= np; e++) fill(e, mask[e]);
  return reduce_masks<NW>(mask.data(), changed.data(), part_up.data(), np);
}

template <int NW>
int64_t core_size_direct(const std::vector<int> &nodes, const IntVec &shared) {
  size_t np = nodes.size();
  return core_size_bits<NW>(np, [&](size_t e, Bits<NW> &m) {
    if (e < np) {
      m = node_set<NW>(nodes[e]);
    } else {
      for (int v : shared) m.w[v >> 6] |= 1ull << (v & 63);
    }
  });
}

// The number of vertices of the core. Vertices are numbered directly when
// there are at most 64 * kMaxWords of them, else renumbered for the call
// when at most 64 take part, else the reduction works on lists.
int64_t core_size(const std::vector<int> &nodes, const IntVec &shared) {
  switch (nwords) {
    case 1: return core_size_direct<1>(nodes, shared);
    case 2: return core_size_direct<2>(nodes, shared);
    case 3: return core_size_direct<3>(nodes, shared);
    case 4: return core_size_direct<4>(nodes, shared);
  }
  size_t np = nodes.size();
  static std::vector<uint64_t> local;
  local.assign(np + 1, 0);
  Renumbering id;
  auto add = [&](size_t e, int v) {
    int b = id(v);
    if (b < 64) local[e] |= 1ull << b;
  };
  for (size_t e = 0; e < np; e++)
    for (int i = 0; i < kk; i++) add(e, node_verts(nodes[e])[i]);
  for (int v : shared) add(np, v);
  if (id.count > 64) return core_size_general(nodes, shared);
  return core_size_bits<1>(np, [&](size_t e, Bits<1> &m) { m.w[0] = local[e]; });
}

int64_t core_size_general(const std::vector<int> &nodes, const IntVec &unsorted) {
  IntVec shared = unsorted;
  std::sort(shared.begin(), shared.end());
  // Hyperedge e holds flat[e*kk .. e*kk + len[e]), ascending.
  static std::vector<int> flat, len, vs;
  size_t ne = nodes.size() + 1;
  flat.resize(ne * kk);
  len.assign(ne, kk);
  for (size_t e = 0; e < nodes.size(); e++)
    std::copy(node_verts(nodes[e]), node_verts(nodes[e]) + kk, &flat[e * kk]);
  std::copy(shared.begin(), shared.end(), &flat[nodes.size() * kk]);
  len[nodes.size()] = (int)shared.size();
  vs.clear();
  for (size_t e = 0; e < ne; e++)
    for (int i = 0; i < len[e]; i++) {
      int v = flat[e * kk + i];
      if (vert_count[v]++ == 0) vs.push_back(v);
    }
  auto holds = [&](size_t e, int v) {
    const int *p = &flat[e * kk];
    return std::binary_search(p, p + len[e], v);
  };
  auto inside = [&](size_t a, size_t b) {
    const int *pa = &flat[a * kk], *pb = &flat[b * kk];
    return std::includes(pb, pb + len[b], pa, pa + len[a]);
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (int v : vs) {
      if (vert_count[v] != 1) continue;
      size_t e = 0;
      while (len[e] == 0 || !holds(e, v)) e++;
      int *p = &flat[e * kk];
      int *at = std::lower_bound(p, p + len[e], v);
      std::copy(at + 1, p + len[e], at);
      len[e]--;
      vert_count[v] = 0;
      bool drop = len[e] < 2;
      for (size_t f = 0; f < ne && !drop; f++)
        if (f != e && len[f] > 0 && inside(e, f)) drop = true;
      if (drop) {
        for (int i = 0; i < len[e]; i++) vert_count[p[i]]--;
        len[e] = 0;
      }
      changed = true;
    }
  }
  int64_t r = 0;
  for (int v : vs) {
    if (vert_count[v] > 0) r++;
    vert_count[v] = 0;
  }
  return r;
}

// Fills carry for the current kk.
void fill_carry() {
  const int n = 1 << kk;
  carry.assign((size_t)n * n * n, 0);
  for (int own = 0; own < n; own++)
    for (int theirs = 0; theirs < n; theirs++) {
      if (bit_count(own) != bit_count(theirs)) continue;
      for (int x = 0; x < n; x++) {
        if (x & ~own) continue;
        int to = 0;
        for (int i = 0, j = 0; i < kk; i++) {
          if (!(own >> i & 1)) continue;
          while (!(theirs >> j & 1)) j++;
          to |= (x >> i & 1) << j;
          j++;
        }
        carry[((size_t)(own << kk | theirs) << kk) | x] = (uint8_t)to;
      }
    }
}

}  // namespace

void forest_reset(int nv, int k) {
  kk = k + 1;
  nvert = nv;
  verts.clear();
  parent.clear();
  depth.clear();
  node_mark.clear();
  node_pos.clear();
  node_words.clear();
  nwords = nv <= 64 * kMaxWords ? (nv + 63) / 64 : 0;
  pre_of.clear();
  anc_words.clear();
  pre_parent.clear();
  pre_words.clear();
  pre_verts.clear();
  pre_link.clear();
  part_code.assign(nv, 0);
  part_stamp = 0;
  carry.clear();
  if (parts_as_positions()) fill_carry();
  comp_of.assign(nv, -1);
  top.assign(nv, -1);
  vert_mark.assign(nv, 0);
  vert_count.assign(nv, 0);
  vert_nodes.assign(nv, std::vector<int>());
  seen_count.clear();
  seen_order.assign(nv, 0);
  seen_clock = 0;
  vparent.assign(nv, -1);
  vdepth.assign(nv, 0);
  comp_nodes.clear();
  ncomp = 0;
  nverts = 0;
  mark_now = 0;
}

// The refused edge {u, v} of a tree: its core is the path from u to v.
ForestVerdict judge_edge(int u, int v) {
  if (comp_of[u] < 0 || comp_of[v] < 0 || comp_of[u] != comp_of[v]) {
    ntouched_ = 0;
    for (int x : {u, v})
      if (comp_of[x] >= 0 && (ntouched_ == 0 || touched[0].comp != comp_of[x])) {
        if (touched.size() <= ntouched_) touched.emplace_back();
        touched[ntouched_].comp = comp_of[x];
        touched[ntouched_].shared.assign(1, x);
        ntouched_++;
      }
    return ForestVerdict{true, 0};
  }
  int64_t r = 1;
  for (int a = u, b = v; a != b; r++) {
    if (vdepth[a] < vdepth[b]) std::swap(a, b);
    a = vparent[a];
  }
  ntouched_ = 1;
  touched.resize(std::max<size_t>(touched.size(), 1));
  touched[0].comp = comp_of[u];
  int64_t n = nverts;
  int64_t c = ncomp;
  return ForestVerdict{false, n - (c - 1) - r};
}

namespace {

// Reads the part of component comp at the places in_part (deepest is its
// root) into sp in place order, so that every node's parent comes before
// it, and counts its vertices; node_bits(at, bits) gives the vertices of
// the node at place at, or false to give up.
template <int NW, int PW, class NodeBits>
bool read_part(int comp, const uint64_t *in_part, int deepest, SmallPart<NW> &sp,
               Counts<NW> &counts, NodeBits &&node_bits) {
  static int place_of[64 * kMaxWords];
  const int *up = pre_parent[comp].data();
  size_t e = 0;
  for (int w = 0; w < PW; w++)
    for (uint64_t b = in_part[w]; b; b &= b - 1) {
      int at = w * 64 + __builtin_ctzll(b);
      if (!node_bits(at, sp.node[e])) return false;
      place_of[at] = (int)e;
      sp.up[e] = at == deepest ? -1 : place_of[up[at]];
      counts.add(sp.node[e]);
      e++;
    }
  sp.size = e;
  return true;
}

// The core's size for the part of component comp at the places in_part
// (deepest is its root) when, as in most judgements, no node of it is to be
// dropped after the first leaves are taken; false when one may be. Nothing
// is looked up by vertex: each node is read as positions, its i-th vertex
// as bit i, through its link to its parent.
//
// A vertex of the part lies in the nodes of a subtree of it (that is what
// makes it a junction tree), so it is in two or more of the hyperedges
// exactly when it is in a neighbouring node of the part too, or is one of
// the offered hyperedge's vertices. Of a node, then, what stays is what it
// shares with its parent, with any of its children in the part, or with
// the offered hyperedge; and each vertex is counted at the highest node of
// the part that holds it, where its parent lacks it.
//
// The tests of core_size_part come out on positions alone: what stays of
// the parent holds everything that a node shares with it, so what stays of
// the node lies inside what stays of its parent exactly when none of the
// node's own vertices stays; and what stays of the parent lies inside the
// node exactly when it is no more than the node shares with it, that is,
// when it equals what one child shares (it holds what every child shares).
// Positions of KK <= kMaxPositions vertices, so that the sets of positions
// that a node's children share fit as bits of one word.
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
template <int KK, int PW>
__attribute__((noinline)) bool judge_positions(int comp, const IntVec &shared,
                                               const uint64_t *in_part, int deepest, int64_t &r) {
  // By place: what the node's children in the part share with it, as the
  // set of those sets, in the two bytes of acc as their union and what two
  // or more of them share, and in deeper what they share that lies in a
  // node below them too. Cleared as they are read. What a node hands its
  // parent does not depend on what its children handed it, except in
  // deeper, which only the root reads: so nodes along a path do not wait
  // for each other.
  struct Children {
    uint64_t sets;
    uint16_t acc;
    uint8_t deeper;
  };
  static Children child[64 * kMaxWords];
  const PlaceLink *link = pre_link[comp].data();
  const uint8_t *carried = carry.data();
  constexpr uint32_t all = (1u << KK) - 1;
  // Bits set in a set of positions: one load, where bit_count's dozen
  // operations would stand in every node's path.
  static constexpr uint8_t kCount[64] = {
      0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5,
      1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5, 2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6};
  // The sets of fewer than two positions, as bits: 0 and the powers of two.
  constexpr uint64_t kFew = 1ull << 0 | 1ull << 1 | 1ull << 2 | 1ull << 4 | 1ull << 8 |
                            1ull << 16 | 1ull << 32;
  // The positions of the offered hyperedge's vertices in the node at a
  // place: its vertex bytes against each of them (the first again where
  // there are fewer than KK), all at once.
  const int ns = (int)shared.size();
#if defined(__SSE2__)
  __m128i want[KK];
  for (int j = 0; j < KK; j++) want[j] = _mm_set1_epi8((char)shared[j < ns ? j : 0]);
  auto offered_at = [&](int at) {
    const __m128i node = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&link[at].bytes));
    __m128i eq = _mm_cmpeq_epi8(node, want[0]);
    for (int j = 1; j < KK; j++) eq = _mm_or_si128(eq, _mm_cmpeq_epi8(node, want[j]));
    return (uint32_t)_mm_movemask_epi8(eq) & all;
  };
#else
  uint64_t want[KK];
  for (int j = 0; j < KK; j++) want[j] = 0x0101010101010101ull * (uint8_t)shared[j < ns ? j : 0];
  auto offered_at = [&](int at) {
    // The sum sets the top bit of each byte of x that is not zero, and no
    // carry crosses into the next byte.
    uint64_t hit = 0;
    for (int j = 0; j < KK; j++) {
      const uint64_t x = link[at].bytes ^ want[j];
      hit |= ~(((x & 0x7f7f7f7f7f7f7f7full) + 0x7f7f7f7f7f7f7f7full) | x) & 0x8080808080808080ull;
    }
    uint32_t o = 0;
    for (int i = 0; i < KK; i++) o |= (uint32_t)(hit >> (8 * i + 7) & 1) << i;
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
      const int bit = 63 - __builtin_clzll(b);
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
    drop |= (stays != all) & ((bool)((sets | kFew) >> stays & 1) | (stays == offered) |
                              ((stays & own) == 0));
    Children &c = child[link[at].up];
    const uint32_t deeper = below & ~own;  // in the parent and a child
    c.acc = (uint16_t)(c.acc | to_parent | (c.acc & to_parent) << 8);
    c.deeper |= carried[(l >> 16) << KK | deeper];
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

// The core's size for the part of component comp at the places in_part
// (deepest is its root), with vertices renumbered in the order they are met,
// so that the reduction works on one word whatever nv is. False when more
// than 64 vertices take part. The places take PW words.
template <int PW>
bool judge_renumbered(int comp, const IntVec &shared, const uint64_t *in_part, int deepest,
                      int64_t &r) {
  static SmallPart<1> sp;
  Renumbering bit;
  Bits<1> s{};
  for (int v : shared) s.w[0] |= 1ull << (bit(v) & 63);
  if (bit.count > 64) return false;
  Counts<1> counts;
  counts.begin(s);
  const int n = kk;
  const int *vs = pre_verts[comp].data();
  bool fits = read_part<1, PW>(comp, in_part, deepest, sp, counts, [&](int at, Bits<1> &node) {
    // In a local: node may alias the codes, so each |= would be a store.
    uint64_t w = 0;
    const int *p = vs + (size_t)at * n;
    for (int i = 0; i < n; i++) w |= 1ull << (bit(p[i]) & 63);
    node.w[0] = w;
    // Numbers are given in order, so one past 63 shows as a count above 64.
    return bit.count <= 64;
  });
  if (!fits) return false;
  r = core_size_part<1>(sp, counts);
  return true;
}

// The core's size when at most one touched component's part has two or
// more nodes, and that one at most 64: the part is read off the ancestor
// sets of the shared vertices' highest nodes (the nodes above all of them
// but the deepest such one are not in it), in preorder, so that every
// node's parent comes before it. False when this does not apply.
template <int NW>
bool judge_small(size_t ntouched, int64_t &r) {
  static SmallPart<NW> sp;
  int comp = -1;
  const IntVec *part_shared = nullptr;
  uint64_t in_part[NW];
  int deepest = -1;
  for (size_t i = 0; i < ntouched; i++) {
    const Touch &t = touched[i];
    if (t.shared.size() == 1) continue;
    uint64_t any[NW] = {}, all[NW];
    int first = top[t.shared[0]];
    bool one = true;
    std::fill(all, all + NW, ~0ull);
    for (int v : t.shared) {
      int x = top[v];
      one &= x == first;
      const uint64_t *a = &anc_words[(size_t)x * NW];
      for (int w = 0; w < NW; w++) {
        any[w] |= a[w];
        all[w] &= a[w];
      }
    }
    if (one) continue;  // one node holds all that h shares
    if (comp >= 0) return false;  // two parts: the general way
    comp = t.comp;
    part_shared = &t.shared;
    deepest = -1;
    for (int w = NW - 1; w >= 0 && deepest < 0; w--)
      if (all[w]) deepest = w * 64 + 63 - __builtin_clzll(all[w]);
    if (deepest < 0) return false;
    size_t size = 0;
    for (int w = 0; w < NW; w++) {
      in_part[w] = any[w] & ~all[w];
      size += bit_count(in_part[w]);
    }
    in_part[deepest >> 6] |= 1ull << (deepest & 63);
    if (size + 1 > 64) return false;
  }
  if (comp < 0) {
    r = 0;
    return true;
  }
  // Past two words of vertices, reading a part as positions, or else
  // numbering its vertices afresh, costs less than the words; on fewer it
  // costs more.
  if (NW >= 3) {
    bool done = false;
    switch (kk) {
      case 3: done = judge_positions<3, NW>(comp, *part_shared, in_part, deepest, r); break;
      case 4: done = judge_positions<4, NW>(comp, *part_shared, in_part, deepest, r); break;
      case 5: done = judge_positions<5, NW>(comp, *part_shared, in_part, deepest, r); break;
      case 6: done = judge_positions<6, NW>(comp, *part_shared, in_part, deepest, r); break;
    }
    if (done || judge_renumbered<NW>(comp, *part_shared, in_part, deepest, r)) return true;
  }
  Counts<NW> counts;
  counts.begin(*part_shared);
  const Bits<NW> *words = reinterpret_cast<const Bits<NW> *>(pre_words[comp].data());
  read_part<NW, NW>(comp, in_part, deepest, sp, counts, [&](int at, Bits<NW> &node) {
    node = words[at];
    return true;
  });
  r = core_size_part<NW>(sp, counts);
  return true;
}

// The core's size in general: the parts are walked and reduced together.
int64_t judge_walked(size_t ntouched) {
  static std::vector<int> core_nodes, part;
  static IntVec core_shared;
  core_nodes.clear();
  core_shared.clear();
  for (size_t i = 0; i < ntouched; i++) {
    const Touch &t = touched[i];
    if (t.shared.size() == 1) continue;
    core_part(t.shared, part);
    if (part.size() == 1) continue;  // one node holds all that h shares
    core_nodes.insert(core_nodes.end(), part.begin(), part.end());
    core_shared.insert(core_shared.end(), t.shared.begin(), t.shared.end());
  }
  if (core_nodes.empty()) return 0;
  // Each node's parent among the part's nodes, by position.
  unsigned m = next_mark();
  for (size_t i = 0; i < core_nodes.size(); i++) {
    node_mark[core_nodes[i]] = m;
    node_pos[core_nodes[i]] = (int)i;
  }
  part_up.resize(core_nodes.size());
  for (size_t i = 0; i < core_nodes.size(); i++) {
    int up = parent[core_nodes[i]];
    part_up[i] = up >= 0 && node_mark[up] == m ? node_pos[up] : -1;
  }
  return core_size(core_nodes, core_shared);
}

}  // namespace

ForestVerdict forest_judge(const IntVec &hv) {
  if (kk == 2) return judge_edge(hv[0], hv[1]);
  size_t ntouched = 0;
  int fresh = 0;
  for (int v : hv) {
    int c = comp_of[v];
    if (c < 0) {
      fresh++;
      continue;
    }
    size_t t = 0;
    while (t < ntouched && touched[t].comp != c) t++;
    if (t == ntouched) {
      if (t == touched.size()) touched.emplace_back();
      touched[t].comp = c;
      touched[t].shared.clear();
      ntouched++;
    }
    touched[t].shared.push_back(v);
  }
  ntouched_ = ntouched;
  int64_t r = -1;
  bool small = false;
  switch (nwords) {
    case 1: small = judge_small<1>(ntouched, r); break;
    case 2: small = judge_small<2>(ntouched, r); break;
    case 3: small = judge_small<3>(ntouched, r); break;
    case 4: small = judge_small<4>(ntouched, r); break;
  }
  if (!small) r = judge_walked(ntouched);
  if (r == 0) return ForestVerdict{true, 0};
  int64_t n = nverts + fresh;
  int64_t c = ncomp - (int64_t)ntouched + 1;
  return ForestVerdict{false, n - (c - 1) - r};
}

namespace {

// A forest of edges keeps each component as a rooted tree of its vertices.
// A new edge from anchor, in the component it joins, to loose (a fresh
// vertex, or one of a smaller component) hangs loose's side below anchor,
// rerooted at loose; anchor is -1 when the edge starts a component. Only
// that side is walked, and it is the smaller one, so a vertex moves at most
// log2(nv) times in a run.
void hang_vertex_tree(int loose, int anchor) {
  unsigned m = next_mark();
  static std::vector<int> queue;
  queue.clear();
  if (anchor >= 0) vert_mark[anchor] = m;  // the walk stays on loose's side
  vert_mark[loose] = m;
  vparent[loose] = anchor;
  vdepth[loose] = anchor < 0 ? 0 : vdepth[anchor] + 1;
  queue.push_back(loose);
  for (size_t q = 0; q < queue.size(); q++) {
    int x = queue[q];
    for (int e : vert_nodes[x]) {
      const int *p = node_verts(e);
      int y = p[0] == x ? p[1] : p[0];
      if (vert_mark[y] == m) continue;
      vert_mark[y] = m;
      vparent[y] = x;
      vdepth[y] = vdepth[x] + 1;
      queue.push_back(y);
    }
  }
}

// Numbers one component's nodes in preorder of its junction tree and
// records each node's ancestors, for judging against a part without
// walking it.
void layout_preorder(int comp) {
  const std::vector<int> &nodes = comp_nodes[comp];
  static std::vector<int> first_child, next_sibling, stack;
  first_child.assign(parent.size(), -1);
  next_sibling.resize(parent.size());
  stack.clear();
  for (int x : nodes) {
    if (parent[x] < 0) {
      stack.push_back(x);
    } else {
      next_sibling[x] = first_child[parent[x]];
      first_child[parent[x]] = x;
    }
  }
  static std::vector<int> order;
  order.clear();
  while (!stack.empty()) {
    int x = stack.back();
    stack.pop_back();
    int at = (int)order.size();
    pre_of[x] = at;
    order.push_back(x);
    uint64_t *a = &anc_words[(size_t)x * nwords];
    if (parent[x] < 0)
      std::fill(a, a + nwords, 0);
    else
      std::copy_n(&anc_words[(size_t)parent[x] * nwords], nwords, a);
    a[at >> 6] |= 1ull << (at & 63);
    for (int c = first_child[x]; c >= 0; c = next_sibling[c]) stack.push_back(c);
  }
  std::vector<int> &up = pre_parent[comp];
  std::vector<uint64_t> &words = pre_words[comp];
  std::vector<int> &vs = pre_verts[comp];
  up.resize(order.size());
  words.resize(order.size() * nwords);
  vs.resize(order.size() * kk);
  for (size_t at = 0; at < order.size(); at++) {
    int x = order[at];
    up[at] = parent[x] < 0 ? -1 : pre_of[parent[x]];
    std::copy_n(&node_words[(size_t)x * nwords], nwords, &words[at * nwords]);
    std::copy_n(node_verts(x), kk, &vs[at * kk]);
  }
  if (!parts_as_positions()) return;  // nothing reads the links
  std::vector<PlaceLink> &link = pre_link[comp];
  link.resize(order.size());
  for (size_t at = 0; at < order.size(); at++) {
    int x = order[at];
    const unsigned all = (1u << kk) - 1;
    unsigned shared = 0, own = all;
    if (parent[x] >= 0) {
      // Both lists ascend: one merge finds the common vertices.
      const int *a = node_verts(x), *b = node_verts(parent[x]);
      for (int i = 0, j = 0; i < kk && j < kk;) {
        if (a[i] < b[j]) {
          i++;
        } else if (b[j] < a[i]) {
          j++;
        } else {
          shared |= 1u << j;
          own &= ~(1u << i);
          i++, j++;
        }
      }
    }
    uint64_t b = 0;
    for (int i = 0; i < kk; i++) b |= (uint64_t)(uint8_t)node_verts(x)[i] << (8 * i);
    link[at].bytes = b;
    link[at].link = shared | own << 8 | ((all & ~own) << kk | shared) << 16;
    link[at].up = up[at];
  }
}

// Lays out the junction tree of one component anew, rooted at start:
// maximum cardinality search over its hyperedges (always the one with the
// most vertices seen so far next) orders an acyclic hypergraph so that what
// each hyperedge shares with the earlier ones lies inside one of them. Of
// those, the one nearest the root becomes its parent, which keeps the tree
// shallow. picked_order is the order of the search, parents first.
std::vector<int> picked_order;
void lay_out(int comp, int start) {
  const std::vector<int> &nodes = comp_nodes[comp];
  unsigned m = next_mark();  // node_mark: picked; vert_mark: seen
  for (int x : nodes) seen_count[x] = 0;
  std::vector<std::vector<int>> bucket(kk + 1);
  for (int x : nodes)
    if (x != start) bucket[0].push_back(x);
  bucket[0].push_back(start);  // taken first
  picked_order.clear();
  int best = 0;
  std::vector<int> shared;
  for (size_t picked = 0; picked < nodes.size();) {
    while (bucket[best].empty()) best--;
    int e = bucket[best].back();
    bucket[best].pop_back();
    if (node_mark[e] == m || seen_count[e] != best) continue;  // stale entry
    node_mark[e] = m;
    picked++;
    picked_order.push_back(e);
    const int *p = node_verts(e);
    shared.clear();
    int latest = -1;
    for (int i = 0; i < kk; i++)
      if (vert_mark[p[i]] == m) {
        shared.push_back(p[i]);
        if (latest < 0 || seen_order[p[i]] > seen_order[latest]) latest = p[i];
      }
    if (latest < 0) {
      parent[e] = -1;
      depth[e] = 0;
    } else {
      // The earlier hyperedge nearest the root that holds everything e
      // shares with them.
      int par = -1;
      for (int x : vert_nodes[latest]) {
        if (x == e || node_mark[x] != m) continue;
        bool all = true;
        for (int v : shared)
          if (!node_has(x, v)) {
            all = false;
            break;
          }
        if (all && (par < 0 || depth[x] < depth[par])) par = x;
      }
      parent[e] = par;
      depth[e] = depth[par] + 1;
    }
    for (int i = 0; i < kk; i++) {
      int v = p[i];
      if (vert_mark[v] == m) {
        if (depth[e] < depth[top[v]]) top[v] = e;
        continue;
      }
      vert_mark[v] = m;
      seen_order[v] = seen_clock++;
      top[v] = e;
      for (int x : vert_nodes[v])
        if (node_mark[x] != m) {
          int c = ++seen_count[x];
          bucket[c].push_back(x);
          if (c > best) best = c;
        }
    }
  }
}

// Any junction tree gives the same verdicts, but the parts that refused
// hyperedges are judged on are shorter, and need the full reduction far
// less often, when the tree is rooted at its centroid (the node whose
// removal leaves no subtree of more than half the nodes) and kept shallow:
// the tree is laid out once from any node, then again from its centroid.
void rebuild(int comp) {
  const std::vector<int> &nodes = comp_nodes[comp];
  lay_out(comp, nodes.back());
  // Each node's subtree size and its largest child subtree, children first.
  static std::vector<int> size, maxchild;
  size.resize(parent.size());
  maxchild.resize(parent.size());
  for (int x : nodes) size[x] = 1, maxchild[x] = 0;
  for (size_t i = picked_order.size(); i-- > 0;) {
    int x = picked_order[i];
    if (parent[x] >= 0) {
      size[parent[x]] += size[x];
      maxchild[parent[x]] = std::max(maxchild[parent[x]], size[x]);
    }
  }
  int n = (int)nodes.size(), centre = picked_order[0], best = n;
  for (int x : picked_order) {
    int score = std::max(n - size[x], maxchild[x]);
    if (score < best) best = score, centre = x;
  }
  if (centre != picked_order[0]) lay_out(comp, centre);
  if (nwords) layout_preorder(comp);
}

}  // namespace

void forest_attach(const IntVec &hv) {
  int j = (int)parent.size();
  verts.insert(verts.end(), hv.begin(), hv.end());
  node_mark.push_back(0);
  node_pos.push_back(0);
  if (nwords) {
    pre_of.push_back(0);
    anc_words.resize(anc_words.size() + nwords, 0);
    node_words.resize(node_words.size() + nwords, 0);
    uint64_t *w = &node_words[node_words.size() - nwords];
    for (int v : hv) w[v >> 6] |= 1ull << (v & 63);
  }
  seen_count.push_back(0);
  parent.push_back(-1);
  depth.push_back(0);
  for (int v : hv) vert_nodes[v].push_back(j);
  // The new hyperedge joins the components it touches into the largest.
  int main = -1;
  for (size_t i = 0; i < ntouched_; i++)
    if (main < 0 || comp_nodes[touched[i].comp].size() > comp_nodes[main].size())
      main = touched[i].comp;
  if (main < 0) {
    main = (int)comp_nodes.size();
    comp_nodes.emplace_back();
    pre_parent.emplace_back();
    pre_words.emplace_back();
    pre_verts.emplace_back();
    pre_link.emplace_back();
    ncomp++;
  }
  // With k = 1, the end of the edge that is in main already, if one is.
  int anchor = -1, loose = hv[0];
  if (kk == 2)
    for (int i = 0; i < 2; i++)
      if (comp_of[hv[i]] == main) {
        anchor = hv[i];
        loose = hv[1 - i];
      }
  comp_nodes[main].push_back(j);
  for (size_t i = 0; i < ntouched_; i++) {
    const Touch &t = touched[i];
    if (t.comp == main) continue;
    std::vector<int> &nodes = comp_nodes[t.comp];
    for (int x : nodes) {
      const int *p = node_verts(x);
      for (int i = 0; i < kk; i++) comp_of[p[i]] = main;
    }
    comp_nodes[main].insert(comp_nodes[main].end(), nodes.begin(), nodes.end());
    std::vector<int>().swap(nodes);
    ncomp--;
  }
  for (int v : hv)
    if (comp_of[v] < 0) {
      comp_of[v] = main;
      nverts++;
    }
  if (kk == 2)
    hang_vertex_tree(loose, anchor);  // no junction tree needed
  else
    rebuild(main);
}

int forest_size() { return (int)parent.size(); }
const int *forest_node_verts(int j) { return node_verts(j); }
const std::vector<int> &forest_vertex_nodes(int v) { return vert_nodes[v]; }
