#include "entropy/entropy.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>

#include "base/alloc.h"
#include "base/error.h"
#include "base/threads.h"
#include "entropy/counters.h"

#if defined(__x86_64__) || defined(__i386__)
#define POPCNT_TARGET __attribute__((target("popcnt")))
#else
#define POPCNT_TARGET
#endif

namespace {

// What every worker reads.
struct Shared {
  const SampleTable *t;
  const std::vector<CellStatistic> *stats = nullptr;
  std::vector<std::vector<double>> *extra = nullptr;
  int min_size = 0;
  const SubsetRanks *idx;
  int64_t n, words;  // samples, 64-bit words of a bit set over the samples
  double logn;
  uint64_t array_limit, bitset_cells;
  int64_t block = 0;          // rows a block (a multiple of 64); 0: whole columns
  std::vector<double> clogc;  // c log c for the small counts
  // bits[v]: ncat[v] bit sets of the samples, one per category, for the
  // columns that may be counted with bit sets; else empty.
  std::vector<std::vector<uint64_t>> bits;
};

// A column of codes, or the dense codes of a prefix: width bytes each; a
// width of 0 stands for the empty prefix, all of whose codes are 0.
struct Codes {
  const void *p;
  int width;
};

inline Codes column_codes(const CodeColumn &c) {
  switch (c.width()) {
    case 1: return {c.u8(), 1};
    case 2: return {c.u16(), 2};
    default: return {c.u32(), 4};
  }
}

// The narrowest width that holds every code below bound.
inline int width_for(uint64_t bound) { return bound <= 0x100 ? 1 : bound <= 0x10000 ? 2 : 4; }

// Calls f with codes as a typed pointer (null for the empty prefix).
template <class F>
auto with_codes(Codes c, F f) {
  switch (c.width) {
    case 0: return f((const uint8_t *)nullptr);
    case 1: return f((const uint8_t *)c.p);
    case 2: return f((const uint16_t *)c.p);
    default: return f((const uint32_t *)c.p);
  }
}

// One worker's buffers, grown when first needed.
struct Scratch {
  std::vector<uint32_t> cnt;      // counters, all zero between uses
  std::vector<uint64_t> keys;     // the sort's codes
  std::vector<uint64_t> code[2];  // dense codes of the prefix being built
  std::vector<uint64_t> pbits;    // bit sets of the prefix's cells
  // The renumbering maps of a prefix counted by blocks (maps[j] for its
  // column j >= 1), a block of its codes, their bit sets and the counters of
  // the extensions counted together.
  std::vector<std::vector<uint32_t>> maps;
  std::vector<uint32_t> block, acc;
  std::vector<uint64_t> bblock, partial;
  // With statistics wanted: the counts of the cells of the last subset
  // counted (how many cells hold each count); else null.
  CountProfile *profile = nullptr;

  uint32_t *counters(uint64_t size) {
    if (cnt.size() < size) cnt.resize(size, 0);
    return cnt.data();
  }
  void *code_buffer(int which, int64_t n, int width) {
    size_t words = ((size_t)n * width + 7) / 8;
    if (code[which].size() < words) code[which].resize(words);
    return code[which].data();
  }
};

struct Cells {
  double sum;      // sum of c log c over the cells, in code order
  uint64_t ncell;  // cells with a count
};

// Notes a cell's count in the profile, if one is kept.
inline void note_cell(Scratch &w, uint64_t c) {
  if (w.profile) w.profile->add(c);
}
inline void start_cells(Scratch &w) {
  if (w.profile) w.profile->clear();
}

inline double clogc(const Shared &s, uint64_t c) {
  return c < s.clogc.size() ? s.clogc[c] : (double)c * log((double)c);
}

inline double entropy_from(const Shared &s, Cells c) {
  // A single cell is no uncertainty; the formula could leave an ulp.
  return c.ncell <= 1 ? 0.0 : s.logn - c.sum / (double)s.n;
}

// The code of sample i under the prefix pref (null: the empty prefix).
template <class P>
inline uint64_t code_at(const P *pref, int64_t i) {
  return pref ? (uint64_t)pref[i] : 0;
}

// Writes each sample's dense cell number (its code looked up in cnt) to out.
template <class O, class P, class X>
void write_dense(O *out, const uint32_t *cnt, const P *pref, const X *x, uint32_t r32, int64_t n) {
  if (pref)
    for (int64_t i = 0; i < n; i++) out[i] = (O)cnt[pref[i] * r32 + x[i]];
  else
    for (int64_t i = 0; i < n; i++) out[i] = (O)cnt[x[i]];
}

template <class F>
void with_out(void *out, int width, F f) {
  if (width == 1)
    f((uint8_t *)out);
  else if (width == 2)
    f((uint16_t *)out);
  else
    f((uint32_t *)out);
}

// Sums c log c over the counters of range cells in code order, noting each
// in the profile, and clears them.
Cells sum_cells(const Shared &s, Scratch &w, uint32_t *cnt, uint64_t range) {
  Cells res = {0.0, 0};
  start_cells(w);
  for (uint64_t c = 0; c < range; c++)
    if (cnt[c]) {
      res.sum += clogc(s, cnt[c]);
      note_cell(w, cnt[c]);
      res.ncell++;
      cnt[c] = 0;
    }
  return res;
}

// Counts the codes pref[i] * r + x[i] (pref null: all 0, d = 1) of the
// samples, r = ncat[v], and sums c log c over the cells in code order. With
// out, also renumbers the cells with a count densely, in code order, and
// writes each sample's number to out (out_width bytes each, enough for d *
// r) and their count to *dout.
template <class P, class X>
Cells extend_t(const Shared &s, Scratch &w, const P *pref, uint64_t d, const X *x, uint64_t r,
               void *out, int out_width, uint64_t *dout) {
  const int64_t n = s.n;
  const uint64_t range = d * r;
  Cells res = {0.0, 0};
  start_cells(w);
  if (range <= s.array_limit) {
    const uint32_t r32 = (uint32_t)r;
    const bool four = range * 4 <= s.array_limit;
    count_into(w.counters(four ? 4 * range : range), range, four, pref, x, r, n);
    if (four) merge_sets(w.cnt.data(), range);
    uint32_t *cnt = w.cnt.data();
    if (!out) return sum_cells(s, w, cnt, range);
    // A counter with a count becomes its cell's dense number; only those
    // are looked up again.
    for (uint64_t c = 0; c < range; c++)
      if (cnt[c]) {
        res.sum += clogc(s, cnt[c]);
        note_cell(w, cnt[c]);
        cnt[c] = (uint32_t)res.ncell++;
      }
    with_out(out, out_width, [&](auto *o) { write_dense(o, cnt, pref, x, r32, n); });
    memset(cnt, 0, range * sizeof *cnt);
    *dout = res.ncell;
    return res;
  }

  // Too many cells for an array: sort the codes and count the runs.
  if (w.keys.size() < (size_t)n) w.keys.resize(n);
  uint64_t *keys = w.keys.data();
  for (int64_t i = 0; i < n; i++) keys[i] = code_at(pref, i) * r + x[i];
  std::sort(keys, keys + n);
  uint64_t u = 0;
  for (int64_t i = 0; i < n;) {
    int64_t j = i + 1;
    while (j < n && keys[j] == keys[i]) j++;
    res.sum += clogc(s, (uint64_t)(j - i));
    note_cell(w, (uint64_t)(j - i));
    keys[u++] = keys[i];
    i = j;
  }
  res.ncell = u;
  if (out) {
    with_out(out, out_width, [&](auto *o) {
      for (int64_t i = 0; i < n; i++) {
        uint64_t key = code_at(pref, i) * r + x[i];
        o[i] = (std::remove_pointer_t<decltype(o)>)(std::lower_bound(keys, keys + u, key) - keys);
      }
    });
    *dout = u;
  }
  return res;
}

Cells extend(const Shared &s, Scratch &w, Codes pref, uint64_t d, int v, void *out, int out_width,
             uint64_t *dout) {
  const uint64_t r = s.t->ncat[v];
  return with_codes(column_codes(s.t->codes[v]), [&](auto *x) {
    return with_codes(pref,
                      [&](auto *p) { return extend_t(s, w, p, d, x, r, out, out_width, dout); });
  });
}

// The prefix's bit sets, one per dense cell.
void build_prefix_bits(const Shared &s, Scratch &w, Codes pref, uint64_t d) {
  w.pbits.assign(d * s.words, 0);
  with_codes(pref, [&](auto *p) {
    for (int64_t i = 0; i < s.n; i++)
      w.pbits[code_at(p, i) * s.words + (i >> 6)] |= (uint64_t)1 << (i & 63);
    return 0;
  });
}

// Computes the entropy of the subset vs[0..size) (size >= 1) from scratch,
// leaving its codes in *codes and a bound on them in *d; every prefix of
// two or more columns is renumbered densely on the way, and a single column
// keeps its codes.
double from_scratch(const Shared &s, Scratch &w, const int *vs, int size, Codes *codes,
                    uint64_t *d) {
  Codes pref = {nullptr, 0};
  uint64_t dp = 1;
  Cells c = {0.0, 0};
  for (int i = 0; i < size; i++) {
    if (i == 0) {
      if (size == 1) c = extend(s, w, pref, 1, vs[0], nullptr, 0, nullptr);
      pref = column_codes(s.t->codes[vs[0]]);
      // The column's codes run below its categories, which a table of some
      // of the rows, or one whose categories were declared, need not all hold.
      dp = s.t->ncat[vs[0]];
      continue;
    }
    uint64_t range = dp * s.t->ncat[vs[i]];
    int width = width_for(std::min<uint64_t>(range, (uint64_t)s.n));
    void *out = w.code_buffer(i & 1, s.n, width);
    c = extend(s, w, pref, dp, vs[i], out, width, &dp);
    pref = {out, width};
  }
  *codes = pref;
  *d = dp;
  return entropy_from(s, c);
}

// Counting a block of rows at a time. A prefix of two or more columns is
// renumbered densely through one small map a column after the first
// (code_j = maps[j][code_{j-1} * r_j + x_j], maps[j] holding the number of
// each cell with a count, in code order), so that its codes are made for a
// block of rows when needed and no array of a code a row is kept. The
// extensions of a prefix are counted block by block into counters kept for
// several of them at once, the block's prefix codes staying in the cache.
// The cells come out in code order, so every sum is the same double as the
// whole-column counting gives.

// The codes of the prefix vs[0..size) for rows i0..i0+len (size 0: all 0).
void block_codes(const Shared &s, const Scratch &w, const int *vs, int size, int64_t i0,
                 int64_t len, uint32_t *out) {
  if (size == 0) {
    std::fill(out, out + len, 0u);
    return;
  }
  with_codes(column_codes(s.t->codes[vs[0]]), [&](auto *x) {
    for (int64_t i = 0; i < len; i++) out[i] = x[i0 + i];
    return 0;
  });
  for (int j = 1; j < size; j++) {
    const uint32_t r = s.t->ncat[vs[j]];
    const uint32_t *map = w.maps[j].data();
    with_codes(column_codes(s.t->codes[vs[j]]), [&](auto *x) {
      for (int64_t i = 0; i < len; i++) out[i] = map[out[i] * r + x[i0 + i]];
      return 0;
    });
  }
}

// The same cells as extend, counted as popcounts of the intersections of
// the prefix's whole-column bit sets (w.pbits, d cells) with column v's.
Cells extend_bits(const Shared &s, Scratch &w, uint64_t d, int v) {
  const uint64_t range = d * s.t->ncat[v];
  uint32_t *cnt = w.counters(range);
  add_popcounts(w.pbits.data(), s.words, d, s.bits[v].data(), s.words, s.t->ncat[v], s.words, cnt);
  return sum_cells(s, w, cnt, range);
}

// A renumbering map's mark of a cell that no row is in.
const uint32_t kNoCell = 0xffffffffu;

// The popcounts of the prefix cells' bit sets pb (d cells, stride words
// apart) against column v's at word w0, nw words, added to acc by cell.
inline void bits_block(const Shared &s, const uint64_t *pb, int64_t stride, uint64_t d, int v,
                       int64_t w0, int64_t nw, uint32_t *acc) {
  add_popcounts(pb, stride, d, s.bits[v].data() + w0, s.words, s.t->ncat[v], nw, acc);
}

void cells_from_columns(const Shared &s, Scratch &w, const int *vs, int p, int j, uint64_t code,
                        const uint64_t *above, int64_t w0, int64_t nw, uint64_t *pb,
                        int64_t stride);
bool all_bits(const Shared &s, const int *vs, int p);

// The entropy of vs[0..size) (size >= 1) into *h and its cells into *d,
// leaving the maps of its prefixes in w.maps; false, with nothing of use
// left, when a prefix's cells would not fit a direct array.
bool entropy_by_maps(const Shared &s, Scratch &w, const int *vs, int size, double *h, uint64_t *d) {
  // A single column's cells are its categories: counted only when it is
  // the whole subset.
  Cells c = {0.0, 0};
  if (size == 1) c = extend(s, w, {nullptr, 0}, 1, vs[0], nullptr, 0, nullptr);
  uint64_t dp = s.t->ncat[vs[0]];
  if (w.maps.size() < (size_t)size) w.maps.resize(size);
  for (int j = 1; j < size; j++) {
    const uint64_t r = s.t->ncat[vs[j]], range = dp * r;
    if (range > s.array_limit) return false;
    const bool four = range * 4 <= s.array_limit;
    uint32_t *cnt = w.counters(four ? 4 * range : range);
    if (j == 1 && range <= s.bitset_cells && !s.bits[vs[0]].empty() && !s.bits[vs[1]].empty()) {
      // Two columns with bit sets: each cell's count is a popcount of the
      // first's set against the second's, over all rows.
      const uint64_t *first = s.bits[vs[0]].data();
      bits_block(s, first, s.words, dp, vs[1], 0, s.words, cnt);
    } else if (j >= 2 && range <= s.bitset_cells && all_bits(s, vs, j + 1)) {
      // More columns with bit sets: the popcounts of the prefix's cells'
      // sets, made from its columns', against the last column's, a block at
      // a time.
      const int64_t stride = s.block / 64;
      if (w.bblock.size() < dp * stride) w.bblock.resize(dp * stride);
      if (w.partial.size() < (size_t)j * stride) w.partial.resize((size_t)j * stride);
      for (int64_t w0 = 0; w0 < s.words; w0 += stride) {
        const int64_t nw = std::min<int64_t>(stride, s.words - w0);
        cells_from_columns(s, w, vs, j, 0, 0, nullptr, w0, nw, w.bblock.data(), stride);
        bits_block(s, w.bblock.data(), stride, dp, vs[j], w0, nw, cnt);
      }
    } else {
      if (w.block.size() < (size_t)s.block) w.block.resize(s.block);
      uint32_t *pc = w.block.data();
      for (int64_t i0 = 0; i0 < s.n; i0 += s.block) {
        const int64_t len = std::min<int64_t>(s.block, s.n - i0);
        block_codes(s, w, vs, j, i0, len, pc);
        with_codes(column_codes(s.t->codes[vs[j]]), [&](auto *x) {
          count_into(cnt, range, four, pc, x + i0, r, len);
          return 0;
        });
      }
      if (four) merge_sets(cnt, range);
    }
    // The cells with a count, numbered in code order; the others, which no
    // row is in, are marked kNoCell.
    std::vector<uint32_t> &map = w.maps[j];
    map.assign(range, kNoCell);
    c = {0.0, 0};
    start_cells(w);
    for (uint64_t k = 0; k < range; k++)
      if (cnt[k]) {
        c.sum += clogc(s, cnt[k]);
        note_cell(w, cnt[k]);
        map[k] = (uint32_t)c.ncell++;
        cnt[k] = 0;
      }
    dp = c.ncell;
  }
  *h = entropy_from(s, c);
  *d = dp;
  return true;
}

// Writes the bit sets of words w0..w0+nw of the cells of the prefix
// vs[0..p) (p >= 2, every column with bit sets, its cells numbered through
// w.maps) to pb, stride words apart: each the intersection of its columns'
// sets. Level j of the walk over the cells holds the intersection of the
// first j + 1 columns' sets in w.partial.
void cells_from_columns(const Shared &s, Scratch &w, const int *vs, int p, int j, uint64_t code,
                        const uint64_t *above, int64_t w0, int64_t nw, uint64_t *pb,
                        int64_t stride) {
  const uint64_t r = s.t->ncat[vs[j]];
  for (uint64_t z = 0; z < r; z++) {
    const uint64_t *bz = &s.bits[vs[j]][z * s.words + w0];
    if (j == 0) {
      cells_from_columns(s, w, vs, p, 1, z, bz, w0, nw, pb, stride);
      continue;
    }
    const uint32_t c = w.maps[j][code * r + z];
    if (c == kNoCell) continue;
    uint64_t *out = j == p - 1 ? pb + c * stride : &w.partial[j * nw];
    for (int64_t i = 0; i < nw; i++) out[i] = above[i] & bz[i];
    if (j < p - 1) cells_from_columns(s, w, vs, p, j + 1, c, out, w0, nw, pb, stride);
  }
}

// Whether every column of vs[0..p) has bit sets.
bool all_bits(const Shared &s, const int *vs, int p) {
  for (int i = 0; i < p; i++)
    if (s.bits[vs[i]].empty()) return false;
  return true;
}

// The statistics of subset r (vs[0..size)), from the profile of its cells.
void record_statistics(const Shared &s, Scratch &w, int64_t r, const int *vs, int size) {
  if (!w.profile) return;
  const double cells = cells_of(*s.t, vs, size);
  for (size_t i = 0; i < s.stats->size(); i++)
    (*s.extra)[i][r] = cell_statistic((*s.stats)[i], *w.profile, s.n, cells);
}

// The whole-column codes of a prefix counted by blocks (its maps in w.maps),
// for an extension whose cells need the sort.
Codes whole_prefix_codes(const Shared &s, Scratch &w, const int *vs, int p, uint64_t d) {
  if (p == 0) return {nullptr, 0};
  if (p == 1) return column_codes(s.t->codes[vs[0]]);
  const int width = width_for(d);
  void *out = w.code_buffer(0, s.n, width);
  if (w.block.size() < (size_t)s.block) w.block.resize(s.block);
  uint32_t *pc = w.block.data();
  for (int64_t i0 = 0; i0 < s.n; i0 += s.block) {
    const int64_t len = std::min<int64_t>(s.block, s.n - i0);
    block_codes(s, w, vs, p, i0, len, pc);
    with_out(out, width, [&](auto *o) {
      for (int64_t i = 0; i < len; i++) o[i0 + i] = (std::remove_pointer_t<decltype(o)>)pc[i];
    });
  }
  return {out, width};
}

// The entropies (and statistics) of the prefix vs[0..p) (d cells, its maps
// in w.maps) extended by each column from first on, counted a block of rows
// at a time: as many extensions at once as their counters fit in the
// array limit, with bit sets where the whole-column counting would use them.
// Returns how many subsets it computed.
int64_t extend_by_blocks(const Shared &s, Scratch &w, std::vector<double> &h, std::vector<int> &vs,
                         int p, uint64_t d, int first) {
  const int nv = s.t->nv;
  const bool bits = s.bitset_cells > 0 && d * 2 <= s.bitset_cells;
  struct Member {
    int v;
    uint64_t offset;
    bool bits, four;
  };
  std::vector<Member> group;
  bool whole_made = false;
  Codes whole = {nullptr, 0};
  int64_t count = 0;
  auto finish = [&](int v, Cells c) {
    vs[p] = v;
    const int64_t rs = s.idx->rank(vs.data(), p + 1);
    h[rs] = entropy_from(s, c);
    record_statistics(s, w, rs, vs.data(), p + 1);
    count++;
  };
  for (int v = first; v < nv;) {
    const uint64_t range = d * s.t->ncat[v];
    const bool by_bits = bits && !s.bits[v].empty() && range <= s.bitset_cells;
    if (!by_bits && range > s.array_limit) {
      // Too many cells for counters: the sort, over the whole columns.
      if (!whole_made) whole = whole_prefix_codes(s, w, vs.data(), p, d);
      whole_made = true;
      finish(v, extend(s, w, whole, d, v, nullptr, 0, nullptr));
      v++;
      continue;
    }
    // The group: this extension and the following ones while their counters
    // fit.
    group.clear();
    uint64_t total = 0;
    bool any_bits = false;
    for (; v < nv; v++) {
      const uint64_t rg = d * s.t->ncat[v];
      const bool b = bits && !s.bits[v].empty() && rg <= s.bitset_cells;
      if (!b && rg > s.array_limit) break;
      const bool four = !b && rg * 4 <= s.array_limit;
      const uint64_t need = four ? 4 * rg : rg;
      if (!group.empty() && total + need > s.array_limit) break;
      group.push_back({v, total, b, four});
      total += need;
      any_bits |= b;
    }
    bool any_array = false;
    for (const Member &m : group) any_array |= !m.bits;
    // The prefix's bit sets of a block: a column's own (one column), the
    // intersections of its columns' (more), else made from its codes.
    const bool own = any_bits && p == 1 && !s.bits[vs[0]].empty();
    const bool ands = any_bits && p >= 2 && all_bits(s, vs.data(), p);
    w.acc.assign(total, 0);
    uint32_t *acc = w.acc.data();
    if (w.block.size() < (size_t)s.block) w.block.resize(s.block);
    uint32_t *pc = w.block.data();
    const int64_t stride = s.block / 64;
    if (any_bits && w.bblock.size() < d * stride) w.bblock.resize(d * stride);
    if (ands && w.partial.size() < (size_t)p * stride) w.partial.resize((size_t)p * stride);
    uint64_t *pb = w.bblock.data();
    for (int64_t i0 = 0; i0 < s.n; i0 += s.block) {
      const int64_t len = std::min<int64_t>(s.block, s.n - i0);
      if (any_array || (any_bits && !own && !ands)) block_codes(s, w, vs.data(), p, i0, len, pc);
      const int64_t nw = (len + 63) / 64, w0 = i0 / 64;
      const uint64_t *pbits = pb;
      int64_t pstride = stride;
      if (own) {
        pbits = s.bits[vs[0]].data() + w0;
        pstride = s.words;
      } else if (ands) {
        cells_from_columns(s, w, vs.data(), p, 0, 0, nullptr, w0, nw, pb, stride);
      } else if (any_bits) {
        for (uint64_t c = 0; c < d; c++) memset(pb + c * stride, 0, nw * sizeof *pb);
        for (int64_t i = 0; i < len; i++) pb[pc[i] * stride + (i >> 6)] |= (uint64_t)1 << (i & 63);
      }
      for (const Member &m : group) {
        if (m.bits) {
          bits_block(s, pbits, pstride, d, m.v, w0, nw, acc + m.offset);
          continue;
        }
        const uint64_t rg = d * s.t->ncat[m.v];
        with_codes(column_codes(s.t->codes[m.v]), [&](auto *x) {
          count_into(acc + m.offset, rg, m.four, pc, x + i0, s.t->ncat[m.v], len);
          return 0;
        });
      }
    }
    for (const Member &m : group) {
      const uint64_t rg = d * s.t->ncat[m.v];
      if (m.four) merge_sets(acc + m.offset, rg);
      finish(m.v, sum_cells(s, w, acc + m.offset, rg));
    }
  }
  return count;
}

void worker(const Shared &s, std::vector<double> &h, std::atomic<int64_t> &next,
            std::atomic<int64_t> &done, int p, int64_t nprefix, int64_t nsmall) {
  const SubsetRanks &idx = *s.idx;
  const int nv = s.t->nv;
  AllocScope scope("the subset count arrays");
  Scratch w;
  CountProfile profile;
  if (s.stats && !s.stats->empty()) w.profile = &profile;
  std::vector<int> vs(idx.max_size() + 1);
  for (;;) {
    int64_t j = next.fetch_add(1, std::memory_order_relaxed);
    if (j >= nprefix + nsmall) break;
    if (j >= nprefix) {
      // A subset smaller than the prefixes, alone.
      int64_t r = 1 + (j - nprefix);
      int size = idx.unrank(r, vs.data());
      if (size >= s.min_size) {
        Codes codes;
        uint64_t d;
        double hr;
        if (s.block > 0 && entropy_by_maps(s, w, vs.data(), size, &hr, &d))
          h[r] = hr;
        else
          h[r] = from_scratch(s, w, vs.data(), size, &codes, &d);
        record_statistics(s, w, r, vs.data(), size);
      }
      done.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    // A prefix of p vertices and all its extensions by a later vertex.
    int64_t r = idx.offset(p) + j;
    idx.unrank(r, vs.data());
    int first = p > 0 ? vs[p - 1] + 1 : 0;
    if (s.block > 0) {
      uint64_t d = 1;
      double hr = 0;
      if (p == 0 || entropy_by_maps(s, w, vs.data(), p, &hr, &d)) {
        int64_t count = 0;
        if (p > 0) {
          h[r] = hr;
          record_statistics(s, w, r, vs.data(), p);
          count++;
        }
        count += extend_by_blocks(s, w, h, vs, p, d, first);
        done.fetch_add(count, std::memory_order_relaxed);
        continue;
      }
    }
    Codes codes = {nullptr, 0};
    uint64_t d = 1;
    if (p > 0) {
      h[r] = from_scratch(s, w, vs.data(), p, &codes, &d);
      record_statistics(s, w, r, vs.data(), p);
    }
    bool bits = s.bitset_cells > 0 && d * 2 <= s.bitset_cells && first < nv;
    if (bits) build_prefix_bits(s, w, codes, d);
    int64_t count = p > 0 ? 1 : 0;
    for (int v = first; v < nv; v++) {
      vs[p] = v;
      Cells c;
      if (bits && !s.bits[v].empty() && d * s.t->ncat[v] <= s.bitset_cells)
        c = extend_bits(s, w, d, v);
      else
        c = extend(s, w, codes, d, v, nullptr, 0, nullptr);
      const int64_t rs = idx.rank(vs.data(), p + 1);
      h[rs] = entropy_from(s, c);
      record_statistics(s, w, rs, vs.data(), p + 1);
      count++;
    }
    done.fetch_add(count, std::memory_order_relaxed);
  }
}

// A bound on the buffers one worker may grow when the prefixes have p
// vertices.
int64_t worker_bytes(const Shared &s, int p) {
  const SampleTable &t = *s.t;
  std::vector<uint64_t> cats(t.ncat.begin(), t.ncat.end());
  std::sort(cats.rbegin(), cats.rend());
  // The cells of a prefix: at most n, at most the product of the largest
  // category counts.
  uint64_t dmax = 1;
  for (int i = 0; i < p && i < (int)cats.size(); i++)
    dmax = std::min<uint64_t>(dmax * std::min<uint64_t>(cats[i], s.n), s.n);
  const uint64_t rmax = dmax * (cats.empty() ? 1 : cats[0]);
  const uint64_t n = s.n;
  if (s.block > 0 && rmax <= s.array_limit) {
    // Counted by blocks: counters, maps and a block's codes and bit sets.
    const uint64_t a = std::min<uint64_t>(s.array_limit, 4 * rmax);
    int64_t bytes = 4 * (int64_t)(2 * a + (uint64_t)std::max(p - 1, 0) * std::min(a, rmax));
    bytes += 4 * s.block;
    if (s.bitset_cells > 0) bytes += std::min<uint64_t>(dmax, s.bitset_cells / 2) * s.block / 8;
    return bytes;
  }
  int64_t bytes = 4 * (int64_t)(rmax > s.array_limit ? s.array_limit
                                                     : std::min<uint64_t>(s.array_limit, 4 * rmax));
  if (rmax > s.array_limit) bytes += 8 * n;  // the sort's keys
  int buffers = p >= 3 ? 2 : p == 2 ? 1 : 0;
  bytes += buffers * n * width_for(dmax);
  if (s.bitset_cells > 0) bytes += std::min<uint64_t>(dmax, s.bitset_cells / 2) * s.words * 8;
  return bytes;
}

}  // namespace

double entropy_of_counts(const std::vector<uint32_t> &counts) {
  Shared s;
  s.n = 0;
  uint64_t ncell = 0;
  for (uint32_t c : counts) {
    s.n += c;
    ncell += c > 0;
  }
  s.logn = log((double)s.n);
  Cells cells = {0.0, ncell};
  for (uint32_t c : counts)
    if (c) cells.sum += clogc(s, c);
  return entropy_from(s, cells);
}

std::vector<double> subset_entropies(const SampleTable &t, const SubsetRanks &idx,
                                     const CountConfig &cfg,
                                     const std::function<void(int64_t, int64_t)> &progress) {
  CountConfig plain = cfg;
  plain.statistics.clear();
  return subset_statistics(t, idx, plain, progress).h;
}

SubsetStatistics subset_statistics(const SampleTable &t, const SubsetRanks &idx,
                                   const CountConfig &cfg,
                                   const std::function<void(int64_t, int64_t)> &progress) {
  ENSURE(CheckSite::none, idx.nv() == t.nv && t.n > 0 && cfg.threads >= 1);
  AllocScope scope("the subset count arrays");
  SubsetStatistics out;
  out.extra.assign(cfg.statistics.size(), std::vector<double>(idx.count(), 0.0));
  Shared s;
  s.stats = &cfg.statistics;
  s.extra = &out.extra;
  s.min_size = cfg.min_size;
  s.t = &t;
  s.idx = &idx;
  s.n = t.n;
  s.words = (t.n + 63) / 64;
  s.logn = log((double)t.n);
  s.array_limit = cfg.array_limit > 0
                      ? (uint64_t)cfg.array_limit
                      : std::min<uint64_t>(std::max<uint64_t>(2 * (uint64_t)t.n, 1 << 16), 1 << 22);
  s.bitset_cells = (uint64_t)std::max<int64_t>(cfg.bitset_cells, 0);
  s.block = cfg.block_rows < 0 ? 0 : cfg.block_rows == 0 ? 8192 : (cfg.block_rows + 63) / 64 * 64;
  s.clogc.resize(std::min<int64_t>(t.n, 1 << 20) + 1);
  for (size_t c = 1; c < s.clogc.size(); c++) s.clogc[c] = (double)c * log((double)c);
  // Memory beyond the table stays in proportion to it: the bit sets and
  // the workers' buffers may each take as much as its codes (at least a
  // floor for small tables). Neither changes a result, only the speed.
  const uint64_t budget = cfg.scratch_budget > 0
                              ? (uint64_t)cfg.scratch_budget
                              : std::max<uint64_t>(t.code_bytes(), (uint64_t)32 << 20);
  // Bit sets of the columns with few categories, the fewest first, as many
  // as fit in the budget (and 512 MB).
  s.bits = s.bitset_cells > 0
               ? column_bit_sets(t, s.bitset_cells, std::min<uint64_t>(budget, (uint64_t)1 << 29),
                                 cfg.threads)
               : std::vector<std::vector<uint64_t>>(t.nv);

  out.h.assign(idx.count(), 0.0);
  std::vector<double> &h = out.h;
  // Prefixes of one vertex fewer than the largest subsets; the smaller
  // subsets (sizes 1 to p-1) are computed alone.
  int m = idx.max_size();
  if (m == 0) return out;
  int p = m - 1;
  int64_t nprefix = idx.binom(t.nv, p);
  int64_t nsmall = idx.offset(p) - 1;
  if (nsmall < 0) nsmall = 0;
  std::atomic<int64_t> next(0), done(0);
  int64_t per_worker = std::max<int64_t>(worker_bytes(s, p), 1);
  int64_t affordable = std::max<int64_t>((int64_t)(budget / (uint64_t)per_worker), 1);
  int nthreads = (int)std::min<int64_t>({(int64_t)cfg.threads, nprefix + nsmall, affordable});
  Workers pool;
  std::atomic<int> running(nthreads);
  for (int i = 0; i < nthreads; i++)
    pool.start([&] {
      // Counted off however the worker ends, so that the wait below ends.
      struct Done {
        std::atomic<int> &r;
        ~Done() { r.fetch_sub(1); }
      } done_when_left{running};
      worker(s, h, next, done, p, nprefix, nsmall);
    });
  if (progress) {
    int64_t total = idx.count() - 1;
    while (running.load() > 0) {
      progress(done.load(std::memory_order_relaxed), total);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  pool.join();
  return out;
}

void CountProfile::clear() {
  for (uint32_t c : touched_) small_[c] = 0;
  touched_.clear();
  large_.clear();
  cells_ = 0;
}

void CountProfile::for_each(const std::function<void(uint64_t, uint64_t)> &f) {
  std::sort(touched_.begin(), touched_.end());
  for (uint32_t c : touched_) f(c, small_[c]);
  std::sort(large_.begin(), large_.end());
  for (size_t i = 0; i < large_.size();) {
    size_t j = i + 1;
    while (j < large_.size() && large_[j] == large_[i]) j++;
    f(large_[i], j - i);
    i = j;
  }
}

double cell_statistic(const CellStatistic &st, CountProfile &profile, int64_t n,
                      double cells_total) {
  const double nn = (double)n;
  if (st.kind == CellStatistic::bdeu_marginal) {
    const double a = st.a / cells_total;
    const double la = lgamma(a);
    double sum = lgamma(st.a) - lgamma(st.a + nn);
    profile.for_each(
        [&](uint64_t c, uint64_t cells) { sum += (double)cells * (lgamma(a + (double)c) - la); });
    return sum;
  }
  // One cell holds everything with certainty, however it is smoothed.
  if (cells_total <= 1) return 0.0;
  const double a = st.kind == CellStatistic::lidstone_entropy ? st.a : st.a / cells_total;
  const double total = nn + a * cells_total;
  double sum = 0;  // (c + a) log (c + a) over the cells
  profile.for_each([&](uint64_t c, uint64_t cells) {
    const double x = (double)c + a;
    sum += (double)cells * x * log(x);
  });
  const double empty = cells_total - (double)profile.cells();
  if (empty > 0) sum += empty * a * log(a);
  return log(total) - sum / total;
}

double cells_of(const SampleTable &t, const int *v, int s) {
  double cells = 1;
  for (int i = 0; i < s; i++) cells *= (double)t.ncat[v[i]];
  return cells;
}

double moebius_of(const SubsetRanks &idx, const std::vector<double> &f, const int *v, int s) {
  int g[64];
  double w = 0.0;
  for (uint64_t mask = 0; mask < ((uint64_t)1 << s); mask++) {
    int size = 0;
    for (int i = 0; i < s; i++)
      if (mask >> i & 1) g[size++] = v[i];
    if ((s - size) & 1)
      w -= f[idx.rank(g, size)];
    else
      w += f[idx.rank(g, size)];
  }
  return w + 0.0;  // never "-0"
}

std::vector<std::vector<uint64_t>> column_bit_sets(const SampleTable &t, uint64_t max_categories,
                                                   uint64_t cap, int threads) {
  const int64_t words = (t.n + 63) / 64;
  std::vector<std::vector<uint64_t>> bits(t.nv);
  std::vector<int> order;
  for (int v = 0; v < t.nv; v++)
    if (t.ncat[v] <= max_categories) order.push_back(v);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return t.ncat[a] < t.ncat[b]; });
  uint64_t total = 0;
  std::vector<int> chosen;
  for (int v : order) {
    const uint64_t bytes = (uint64_t)t.ncat[v] * words * 8;
    if (total + bytes > cap) break;
    total += bytes;
    chosen.push_back(v);
  }
  std::atomic<size_t> next(0);
  Workers builders;
  const int nb = (int)std::min<size_t>((size_t)std::max(threads, 1), chosen.size());
  for (int i = 0; i < nb; i++)
    builders.start([&] {
      AllocScope scope("the subset count arrays");
      for (size_t j; (j = next.fetch_add(1)) < chosen.size();) {
        const int v = chosen[j];
        std::vector<uint64_t> b((uint64_t)t.ncat[v] * words, 0);
        with_codes(column_codes(t.codes[v]), [&](auto *x) {
          for (int64_t i = 0; i < t.n; i++)
            b[(uint64_t)x[i] * words + (i >> 6)] |= (uint64_t)1 << (i & 63);
          return 0;
        });
        bits[v].swap(b);
      }
    });
  builders.join();
  return bits;
}

namespace {
__attribute__((always_inline)) inline void popcounts_body(const uint64_t *pb, int64_t stride,
                                                          uint64_t d, const uint64_t *bv,
                                                          int64_t words, uint64_t r, int64_t nw,
                                                          uint32_t *acc) {
  for (uint64_t c = 0; c < d; c++)
    for (uint64_t z = 0; z < r; z++) {
      const uint64_t *a = pb + c * stride, *b = bv + z * words;
      uint64_t n = 0;
      for (int64_t j = 0; j < nw; j++) n += (uint64_t)__builtin_popcountll(a[j] & b[j]);
      acc[c * r + z] += (uint32_t)n;
    }
}
POPCNT_TARGET void popcounts_hw(const uint64_t *pb, int64_t stride, uint64_t d, const uint64_t *bv,
                                int64_t words, uint64_t r, int64_t nw, uint32_t *acc) {
  popcounts_body(pb, stride, d, bv, words, r, nw, acc);
}
void popcounts_sw(const uint64_t *pb, int64_t stride, uint64_t d, const uint64_t *bv, int64_t words,
                  uint64_t r, int64_t nw, uint32_t *acc) {
  popcounts_body(pb, stride, d, bv, words, r, nw, acc);
}
}  // namespace

void add_popcounts(const uint64_t *pb, int64_t stride, uint64_t d, const uint64_t *bv,
                   int64_t words, uint64_t r, int64_t nw, uint32_t *acc) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool hw = __builtin_cpu_supports("popcnt");
#else
  static const bool hw = false;
#endif
  if (hw)
    popcounts_hw(pb, stride, d, bv, words, r, nw, acc);
  else
    popcounts_sw(pb, stride, d, bv, words, r, nw, acc);
}
