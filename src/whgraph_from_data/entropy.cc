#include "whgraph_from_data/entropy.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "std/alloc.h"
#include "std/check.h"

#if defined(__x86_64__) || defined(__i386__)
#define POPCNT_TARGET __attribute__((target("popcnt")))
#else
#define POPCNT_TARGET
#endif

namespace {

// What every worker reads.
struct Shared {
  const SampleTable *t;
  const SubsetRanks *idx;
  int64_t n, words;  // samples, 64-bit words of a bit set over the samples
  double logn;
  uint64_t array_limit, bitset_cells;
  std::vector<double> clogc;  // c log c for the small counts
  // bits[v]: ncat[v] bit sets of the samples, one per category, for the
  // columns that may be counted with bit sets; else empty.
  std::vector<std::vector<uint64_t>> bits;
  bool hw_popcount;
};

// One worker's buffers.
struct Scratch {
  std::vector<uint32_t> cnt;   // array_limit counters, all zero between uses
  std::vector<uint64_t> keys;  // the sort's codes
  std::vector<uint32_t> code[2];  // dense codes of the prefix being built
  std::vector<uint64_t> pbits;    // bit sets of the prefix's cells
};

struct Cells {
  double sum;      // sum of c log c over the cells, in code order
  uint64_t ncell;  // cells with a count
};

inline double clogc(const Shared &s, uint64_t c) {
  return c < s.clogc.size() ? s.clogc[c] : (double)c * log((double)c);
}

inline double entropy_from(const Shared &s, Cells c) {
  // A single cell is no uncertainty; the formula could leave an ulp.
  return c.ncell <= 1 ? 0.0 : s.logn - c.sum / (double)s.n;
}

// Counts the codes pref[i] * r + x[i] (pref null: all 0, d = 1) of the
// samples, r = ncat[v], and sums c log c over the cells in code order. With
// out, also renumbers the cells with a count densely, in code order, and
// writes each sample's number to out and their count to *dout.
Cells extend(const Shared &s, Scratch &w, const uint32_t *pref, uint64_t d, int v, uint32_t *out,
             uint64_t *dout) {
  const uint32_t *x = s.t->codes[v].data();
  const int64_t n = s.n;
  const uint64_t r = s.t->ncat[v];
  const uint64_t range = d * r;
  Cells res = {0.0, 0};
  if (range <= s.array_limit) {
    uint32_t *cnt = w.cnt.data();
    const uint32_t r32 = (uint32_t)r;
    if (range * 4 <= s.array_limit) {
      // Four sets of counters, so that runs of equal codes do not wait on
      // each other's increments; merged below.
      const uint32_t q = (uint32_t)range;
      int64_t i = 0;
      if (pref) {
        for (; i + 4 <= n; i += 4) {
          cnt[pref[i] * r32 + x[i]]++;
          cnt[q + pref[i + 1] * r32 + x[i + 1]]++;
          cnt[2 * q + pref[i + 2] * r32 + x[i + 2]]++;
          cnt[3 * q + pref[i + 3] * r32 + x[i + 3]]++;
        }
        for (; i < n; i++) cnt[pref[i] * r32 + x[i]]++;
      } else {
        for (; i + 4 <= n; i += 4) {
          cnt[x[i]]++;
          cnt[q + x[i + 1]]++;
          cnt[2 * q + x[i + 2]]++;
          cnt[3 * q + x[i + 3]]++;
        }
        for (; i < n; i++) cnt[x[i]]++;
      }
      for (uint32_t c = 0; c < q; c++) {
        cnt[c] += cnt[q + c] + cnt[2 * q + c] + cnt[3 * q + c];
        cnt[q + c] = cnt[2 * q + c] = cnt[3 * q + c] = 0;
      }
    } else if (pref) {
      for (int64_t i = 0; i < n; i++) cnt[pref[i] * r32 + x[i]]++;
    } else {
      for (int64_t i = 0; i < n; i++) cnt[x[i]]++;
    }
    if (!out) {
      for (uint64_t c = 0; c < range; c++)
        if (cnt[c]) {
          res.sum += clogc(s, cnt[c]);
          res.ncell++;
          cnt[c] = 0;
        }
    } else {
      // A counter with a count becomes its cell's dense number; only those
      // are looked up again.
      for (uint64_t c = 0; c < range; c++)
        if (cnt[c]) {
          res.sum += clogc(s, cnt[c]);
          cnt[c] = (uint32_t)res.ncell++;
        }
      if (pref)
        for (int64_t i = 0; i < n; i++) out[i] = cnt[pref[i] * r32 + x[i]];
      else
        for (int64_t i = 0; i < n; i++) out[i] = cnt[x[i]];
      memset(cnt, 0, range * sizeof *cnt);
      *dout = res.ncell;
    }
    return res;
  }

  // Too many cells for an array: sort the codes and count the runs.
  uint64_t *keys = w.keys.data();
  for (int64_t i = 0; i < n; i++) keys[i] = (pref ? pref[i] : 0) * r + x[i];
  std::sort(keys, keys + n);
  uint64_t u = 0;
  for (int64_t i = 0; i < n;) {
    int64_t j = i + 1;
    while (j < n && keys[j] == keys[i]) j++;
    res.sum += clogc(s, (uint64_t)(j - i));
    keys[u++] = keys[i];
    i = j;
  }
  res.ncell = u;
  if (out) {
    for (int64_t i = 0; i < n; i++) {
      uint64_t key = (pref ? pref[i] : 0) * r + x[i];
      out[i] = (uint32_t)(std::lower_bound(keys, keys + u, key) - keys);
    }
    *dout = u;
  }
  return res;
}

// The prefix's bit sets, one per dense cell.
void build_prefix_bits(const Shared &s, Scratch &w, const uint32_t *pref, uint64_t d) {
  w.pbits.assign(d * s.words, 0);
  for (int64_t i = 0; i < s.n; i++)
    w.pbits[(pref ? pref[i] : 0) * s.words + (i >> 6)] |= (uint64_t)1 << (i & 63);
}

// The same cells as extend, counted as popcounts of bit-set intersections,
// in the same order. Inlined into two callers: one compiled for the popcount
// instruction, one without it.
__attribute__((always_inline)) inline Cells extend_bits_body(const Shared &s, const Scratch &w,
                                                             uint64_t d, int v) {
  const uint64_t r = s.t->ncat[v];
  const int64_t words = s.words;
  Cells res = {0.0, 0};
  for (uint64_t p = 0; p < d; p++)
    for (uint64_t z = 0; z < r; z++) {
      const uint64_t *a = &w.pbits[p * words], *b = &s.bits[v][z * words];
      uint64_t c = 0;
      for (int64_t j = 0; j < words; j++) c += (uint64_t)__builtin_popcountll(a[j] & b[j]);
      if (c) {
        res.sum += clogc(s, c);
        res.ncell++;
      }
    }
  return res;
}

POPCNT_TARGET Cells extend_bits_hw(const Shared &s, const Scratch &w, uint64_t d, int v) {
  return extend_bits_body(s, w, d, v);
}
Cells extend_bits_sw(const Shared &s, const Scratch &w, uint64_t d, int v) {
  return extend_bits_body(s, w, d, v);
}

// Computes the entropy of the subset of rank r (size >= 1) from scratch,
// leaving its dense codes in *codes and their count in *d; every prefix is
// renumbered on the way.
double from_scratch(const Shared &s, Scratch &w, const int *vs, int size, const uint32_t **codes,
                    uint64_t *d) {
  const uint32_t *pref = nullptr;
  uint64_t dp = 1;
  Cells c = {0.0, 0};
  for (int i = 0; i < size; i++) {
    uint32_t *out = w.code[i & 1].data();
    c = extend(s, w, pref, dp, vs[i], out, &dp);
    pref = out;
  }
  *codes = pref;
  *d = dp;
  return entropy_from(s, c);
}

void worker(const Shared &s, std::vector<double> &h, std::atomic<int64_t> &next,
            std::atomic<int64_t> &done, int p, int64_t nprefix, int64_t nsmall) {
  const SubsetRanks &idx = *s.idx;
  const int nv = s.t->nv;
  AllocScope scope("the subset count arrays");
  Scratch w;
  w.cnt.assign(s.array_limit, 0);
  w.keys.resize(s.n);
  w.code[0].resize(s.n);
  w.code[1].resize(s.n);
  std::vector<int> vs(idx.max_size() + 1);
  for (;;) {
    int64_t j = next.fetch_add(1, std::memory_order_relaxed);
    if (j >= nprefix + nsmall) break;
    if (j >= nprefix) {
      // A subset smaller than the prefixes, alone.
      int64_t r = 1 + (j - nprefix);
      int size = idx.unrank(r, vs.data());
      const uint32_t *codes;
      uint64_t d;
      h[r] = from_scratch(s, w, vs.data(), size, &codes, &d);
      done.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    // A prefix of p vertices and all its extensions by a later vertex.
    int64_t r = idx.offset(p) + j;
    idx.unrank(r, vs.data());
    const uint32_t *codes = nullptr;
    uint64_t d = 1;
    if (p > 0) h[r] = from_scratch(s, w, vs.data(), p, &codes, &d);
    int first = p > 0 ? vs[p - 1] + 1 : 0;
    bool bits = s.bitset_cells > 0 && d * 2 <= s.bitset_cells && first < nv;
    if (bits) build_prefix_bits(s, w, codes, d);
    int64_t count = p > 0 ? 1 : 0;
    for (int v = first; v < nv; v++) {
      vs[p] = v;
      Cells c;
      if (bits && !s.bits[v].empty() && d * s.t->ncat[v] <= s.bitset_cells)
        c = s.hw_popcount ? extend_bits_hw(s, w, d, v) : extend_bits_sw(s, w, d, v);
      else
        c = extend(s, w, codes, d, v, nullptr, nullptr);
      h[idx.rank(vs.data(), p + 1)] = entropy_from(s, c);
      count++;
    }
    done.fetch_add(count, std::memory_order_relaxed);
  }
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
  static const char kSig[] =
      "std::vector<double> subset_entropies(const SampleTable &, const SubsetRanks &, const "
      "CountConfig &, ...)";
  CHECK(kSig, idx.nv() == t.nv && t.n > 0 && cfg.threads >= 1);
  AllocScope scope("the subset count arrays");
  Shared s;
  s.t = &t;
  s.idx = &idx;
  s.n = t.n;
  s.words = (t.n + 63) / 64;
  s.logn = log((double)t.n);
  s.array_limit = cfg.array_limit > 0
                      ? (uint64_t)cfg.array_limit
                      : std::min<uint64_t>(std::max<uint64_t>(2 * (uint64_t)t.n, 1 << 16), 1 << 22);
  s.bitset_cells = (uint64_t)std::max<int64_t>(cfg.bitset_cells, 0);
  s.clogc.resize(std::min<int64_t>(t.n, 1 << 20) + 1);
  for (size_t c = 1; c < s.clogc.size(); c++) s.clogc[c] = (double)c * log((double)c);
#if defined(__x86_64__) || defined(__i386__)
  s.hw_popcount = __builtin_cpu_supports("popcnt");
#else
  s.hw_popcount = false;
#endif
  // Bit sets of the columns with few categories, unless they would take
  // too much memory.
  s.bits.resize(t.nv);
  if (s.bitset_cells > 0) {
    uint64_t total = 0;
    for (int v = 0; v < t.nv; v++)
      if (t.ncat[v] <= s.bitset_cells) total += (uint64_t)t.ncat[v] * s.words * 8;
    if (total > ((uint64_t)1 << 29)) s.bitset_cells = 0;
  }
  if (s.bitset_cells > 0)
    for (int v = 0; v < t.nv; v++) {
      if (t.ncat[v] > s.bitset_cells) continue;
      s.bits[v].assign((uint64_t)t.ncat[v] * s.words, 0);
      for (int64_t i = 0; i < t.n; i++)
        s.bits[v][t.codes[v][i] * s.words + (i >> 6)] |= (uint64_t)1 << (i & 63);
    }

  std::vector<double> h(idx.count(), 0.0);
  // Prefixes of one vertex fewer than the largest subsets; the smaller
  // subsets (sizes 1 to p-1) are computed alone.
  int m = idx.max_size();
  if (m == 0) return h;
  int p = m - 1;
  int64_t nprefix = idx.binom(t.nv, p);
  int64_t nsmall = idx.offset(p) - 1;
  if (nsmall < 0) nsmall = 0;
  std::atomic<int64_t> next(0), done(0);
  int nthreads = (int)std::min<int64_t>(cfg.threads, nprefix + nsmall);
  std::vector<std::thread> pool;
  std::atomic<int> running(nthreads);
  for (int i = 0; i < nthreads; i++)
    pool.emplace_back([&] {
      worker(s, h, next, done, p, nprefix, nsmall);
      running.fetch_sub(1);
    });
  if (progress) {
    int64_t total = idx.count() - 1;
    while (running.load() > 0) {
      progress(done.load(std::memory_order_relaxed), total);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  for (auto &th : pool) th.join();
  return h;
}
