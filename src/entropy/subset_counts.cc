#include "entropy/subset_counts.h"

#include <math.h>

#include <algorithm>
#include <atomic>

#include "base/threads.h"
#include "entropy/counters.h"

namespace {

// The cells of one subset, as count_subsets finds them.
struct Piece {
  int32_t rank = 0;
  std::vector<uint64_t> keys, counts;
};

// One thread's buffers.
struct Scratch {
  std::vector<uint32_t> cnt;     // all zero between uses
  std::vector<uint64_t> sort;    // the sort's keys
  std::vector<uint64_t> prefix;  // the prefix's keys, width bytes each
  int width = 0;                 // 0: no prefix (all keys 0)
};

template <class F>
auto with_column(const CodeColumn &c, F f) {
  switch (c.width()) {
    case 1: return f(c.u8());
    case 2: return f(c.u16());
    default: return f(c.u32());
  }
}

// Calls f with the prefix's keys as a typed pointer (null: no prefix).
template <class F>
auto with_prefix(const Scratch &w, F f) {
  const void *p = w.prefix.data();
  switch (w.width) {
    case 0: return f((const uint8_t *)nullptr);
    case 1: return f((const uint8_t *)p);
    case 2: return f((const uint16_t *)p);
    case 4: return f((const uint32_t *)p);
    default: return f((const uint64_t *)p);
  }
}

// Counts the keys pref[i] * r + x[i] (pref null: all 0) of the n rows,
// range = d * r cells, into piece: in an array of counters when the range
// is small (four of them, so that runs of equal keys do not wait on each
// other's increments, when it is very small), else through a sort.
template <class P, class X>
void count_cells(Scratch &w, const P *pref, uint64_t range, const X *x, uint64_t r, int64_t n,
                 uint64_t array_limit, Piece &piece) {
  if (range <= array_limit) {
    const bool four = range * 4 <= array_limit;
    const uint64_t size = four ? 4 * range : range;
    if (w.cnt.size() < size) w.cnt.resize(size, 0);
    uint32_t *cnt = w.cnt.data();
    count_into(cnt, range, four, pref, x, r, n);
    if (four) merge_sets(cnt, range);
    for (uint64_t c = 0; c < range; c++)
      if (cnt[c]) {
        piece.keys.push_back(c);
        piece.counts.push_back(cnt[c]);
        cnt[c] = 0;
      }
    return;
  }
  if (w.sort.size() < (size_t)n) w.sort.resize(n);
  uint64_t *keys = w.sort.data();
  for (int64_t i = 0; i < n; i++) keys[i] = (pref ? (uint64_t)pref[i] * r : 0) + x[i];
  std::sort(keys, keys + n);
  for (int64_t i = 0; i < n;) {
    int64_t j = i + 1;
    while (j < n && keys[j] == keys[i]) j++;
    piece.keys.push_back(keys[i]);
    piece.counts.push_back((uint64_t)(j - i));
    i = j;
  }
}

template <class T>
void fill_prefix(const SampleTable &t, T *p, const int *vs, int s) {
  std::fill(p, p + t.n, (T)0);
  for (int i = 0; i < s; i++) {
    const T r = (T)t.ncat[vs[i]];
    with_column(t.codes[vs[i]], [&](auto *x) {
      for (int64_t j = 0; j < t.n; j++) p[j] = (T)(p[j] * r + x[j]);
      return 0;
    });
  }
}

// The keys of the rows under the subset vs[0..s) into w.prefix, in the
// narrowest width that holds them all; returns its number of cells.
uint64_t prefix_keys(const SampleTable &t, Scratch &w, const int *vs, int s) {
  uint64_t d = 1;
  for (int i = 0; i < s; i++) d *= t.ncat[vs[i]];
  w.width = s == 0 ? 0 : d <= 0x100 ? 1 : d <= 0x10000 ? 2 : d <= ((uint64_t)1 << 32) ? 4 : 8;
  if (w.width == 0) return d;
  const size_t words = ((size_t)t.n * w.width + 7) / 8;
  if (w.prefix.size() < words) w.prefix.resize(words);
  void *p = w.prefix.data();
  switch (w.width) {
    case 1: fill_prefix(t, (uint8_t *)p, vs, s); break;
    case 2: fill_prefix(t, (uint16_t *)p, vs, s); break;
    case 4: fill_prefix(t, (uint32_t *)p, vs, s); break;
    default: fill_prefix(t, (uint64_t *)p, vs, s); break;
  }
  return d;
}

// The cells of the subset vs[0..s) (s >= 1) whose first s - 1 columns have
// their keys in w.prefix (d cells).
void count_extension(const SampleTable &t, Scratch &w, const int *vs, int s, uint64_t d,
                     uint64_t array_limit, Piece &piece) {
  const int v = vs[s - 1];
  const uint64_t r = t.ncat[v];
  with_column(t.codes[v], [&](auto *x) {
    with_prefix(w, [&](auto *pref) {
      count_cells(w, pref, d * r, x, r, t.n, array_limit, piece);
      return 0;
    });
    return 0;
  });
}

// Bit sets of the rows of the columns with few categories: bits[v] holds
// ncat[v] sets of words 64-bit words each, or nothing. The cells of a
// subset of at most kBitCells cells, all of whose columns have them, are
// counted as popcounts of their intersections, a block of rows at a time.
const uint64_t kBitCells = 64;
const int64_t kBlockWords = 128;  // 8192 rows

struct ColumnBits {
  int64_t words = 0;
  std::vector<std::vector<uint64_t>> bits;
};

// The bit sets of the columns of at most kBitCells categories, as many as
// take no more room than the table's codes (and 512 MB).
ColumnBits column_bits(const SampleTable &t, int threads) {
  ColumnBits b;
  b.words = (t.n + 63) / 64;
  b.bits =
      column_bit_sets(t, kBitCells, std::min<uint64_t>(t.code_bytes(), (uint64_t)1 << 29), threads);
  return b;
}

// The extensions of the prefix vs[0..p) (p = 1 or 2, both columns with bit
// sets, d = the product of their categories) by every later column with bit
// sets whose cells are few enough, counted as popcounts into pieces (one a
// column, in order); marks the columns done. The prefix's cells' bit sets
// are a column's own (p = 1) or the intersections of two columns' (p = 2),
// a block of rows at a time.
void extend_by_bits(const SampleTable &t, const ColumnBits &b, const SubsetRanks &idx,
                    std::vector<int> &vs, int p, uint64_t d, std::vector<Piece> &mine,
                    std::vector<char> &done) {
  const int first = vs[p - 1] + 1;
  std::vector<int> cols;
  std::vector<uint64_t> offset;
  uint64_t total = 0;
  for (int v = first; v < t.nv; v++)
    if (!b.bits[v].empty() && d * t.ncat[v] <= kBitCells) {
      cols.push_back(v);
      offset.push_back(total);
      total += d * t.ncat[v];
      done[v] = 1;
    }
  if (cols.empty()) return;
  std::vector<uint32_t> acc(total, 0);
  std::vector<uint64_t> pb(p == 2 ? d * kBlockWords : 0);
  for (int64_t w0 = 0; w0 < b.words; w0 += kBlockWords) {
    const int64_t nw = std::min<int64_t>(kBlockWords, b.words - w0);
    const uint64_t *cells = nullptr;
    int64_t stride = 0;
    if (p == 1) {
      cells = b.bits[vs[0]].data() + w0;
      stride = b.words;
    } else {
      const uint64_t ru = t.ncat[vs[0]], rw = t.ncat[vs[1]];
      for (uint64_t x = 0; x < ru; x++)
        for (uint64_t y = 0; y < rw; y++) {
          const uint64_t *bu = &b.bits[vs[0]][x * b.words + w0];
          const uint64_t *bw = &b.bits[vs[1]][y * b.words + w0];
          uint64_t *o = &pb[(x * rw + y) * kBlockWords];
          for (int64_t j = 0; j < nw; j++) o[j] = bu[j] & bw[j];
        }
      cells = pb.data();
      stride = kBlockWords;
    }
    for (size_t i = 0; i < cols.size(); i++) {
      add_popcounts(cells, stride, d, b.bits[cols[i]].data() + w0, b.words, t.ncat[cols[i]], nw,
                    &acc[offset[i]]);
    }
  }
  for (size_t i = 0; i < cols.size(); i++) {
    vs[p] = cols[i];
    mine.emplace_back();
    Piece &piece = mine.back();
    piece.rank = idx.rank(vs.data(), p + 1);
    const uint64_t range = d * t.ncat[cols[i]];
    for (uint64_t key = 0; key < range; key++)
      if (acc[offset[i] + key]) {
        piece.keys.push_back(key);
        piece.counts.push_back(acc[offset[i] + key]);
      }
  }
}

}  // namespace

int64_t subset_prefixes(const SubsetRanks &idx) {
  const int m = idx.max_size();
  return m == 0 ? 0 : idx.binom(idx.nv(), m - 1);
}

Status count_subsets(const SampleTable &t, const SubsetRanks &idx, const SubsetBlock &block,
                     int threads, SubsetCounts &out) {
  ENSURE(CheckSite::none, idx.nv() == t.nv && threads >= 1 && (int)t.ncat.size() == t.nv);
  out = SubsetCounts();
  out.offsets.push_back(0);
  const int m = idx.max_size();
  if (m == 0) return Status();
  if (t.n >= ((int64_t)1 << 32))
    return input_error(CheckSite::none, "", 0,
                       "a block of %lld rows: count blocks of fewer than 2^32 rows",
                       (long long)t.n);
  {
    // The largest subsets' cells: at most the product of the m largest
    // category counts.
    std::vector<uint32_t> cats(t.ncat);
    std::sort(cats.rbegin(), cats.rend());
    long double cells = 1;
    for (int i = 0; i < m && i < (int)cats.size(); i++) cells *= (long double)cats[i];
    if (cells > (long double)((uint64_t)1 << 63))
      return input_error(CheckSite::none, "", 0,
                         "subsets of %d columns may have more than 2^63 cells: too many "
                         "categories to count by blocks",
                         m);
  }
  const int p = m - 1;
  const int64_t nprefix = subset_prefixes(idx);
  const int64_t first = std::max<int64_t>(block.first, 0);
  const int64_t last = block.last < 0 ? nprefix : std::min<int64_t>(block.last, nprefix);
  // The subsets smaller than the prefixes, each alone, then the prefixes.
  const int64_t nsmall = block.small ? std::max<int64_t>(idx.offset(p) - 1, 0) : 0;
  const int64_t jobs = nsmall + std::max<int64_t>(last - first, 0);
  const uint64_t array_limit =
      std::min<uint64_t>(std::max<uint64_t>(2 * (uint64_t)t.n, 1 << 16), 1 << 22);
  std::vector<std::vector<Piece>> pieces(jobs);
  std::atomic<int64_t> next(0);
  const ColumnBits bits = p == 1 || p == 2 ? column_bits(t, threads) : ColumnBits();
  auto work = [&] {
    Scratch w;
    std::vector<int> vs(m + 1);
    std::vector<char> done(t.nv);
    for (;;) {
      const int64_t j = next.fetch_add(1);
      if (j >= jobs) break;
      std::vector<Piece> &mine = pieces[j];
      if (j < nsmall) {
        const int r = 1 + (int)j;
        const int s = idx.unrank(r, vs.data());
        const uint64_t d = prefix_keys(t, w, vs.data(), s - 1);
        mine.emplace_back();
        mine.back().rank = r;
        count_extension(t, w, vs.data(), s, d, array_limit, mine.back());
        continue;
      }
      const int r = idx.offset(p) + (int)(first + j - nsmall);
      idx.unrank(r, vs.data());
      uint64_t d = 1;
      if (p > 0) {
        d = prefix_keys(t, w, vs.data(), p - 1);
        mine.emplace_back();
        mine.back().rank = r;
        count_extension(t, w, vs.data(), p, d, array_limit, mine.back());
      }
      std::fill(done.begin(), done.end(), 0);
      if (p > 0 && !bits.bits.empty()) {
        uint64_t cells = 1;
        bool all = true;
        for (int i = 0; i < p; i++) {
          cells *= t.ncat[vs[i]];
          all &= !bits.bits[vs[i]].empty();
        }
        if (all && cells * 2 <= kBitCells) extend_by_bits(t, bits, idx, vs, p, cells, mine, done);
      }
      bool made = false;
      for (int v = p > 0 ? vs[p - 1] + 1 : 0; v < t.nv; v++) {
        if (done[v]) continue;
        if (!made && p > 0) d = prefix_keys(t, w, vs.data(), p);
        made = true;
        vs[p] = v;
        mine.emplace_back();
        mine.back().rank = idx.rank(vs.data(), p + 1);
        count_extension(t, w, vs.data(), p + 1, d, array_limit, mine.back());
      }
    }
  };
  const int nthreads = (int)std::max<int64_t>(1, std::min<int64_t>(threads, jobs));
  {
    Workers pool;
    for (int i = 0; i < nthreads; i++) pool.start(work);
    pool.join();
  }
  // The pieces in rank order: the small subsets come first, and a prefix's
  // extensions follow the prefixes before it.
  std::vector<const Piece *> order;
  for (const auto &ps : pieces)
    for (const Piece &q : ps) order.push_back(&q);
  std::stable_sort(order.begin(), order.end(),
                   [](const Piece *a, const Piece *b) { return a->rank < b->rank; });
  size_t cells = 0;
  for (const Piece *q : order) cells += q->keys.size();
  out.keys.reserve(cells);
  out.counts.reserve(cells);
  for (const Piece *q : order) {
    out.ranks.push_back(q->rank);
    out.keys.insert(out.keys.end(), q->keys.begin(), q->keys.end());
    out.counts.insert(out.counts.end(), q->counts.begin(), q->counts.end());
    out.offsets.push_back((int64_t)out.keys.size());
  }
  return Status();
}

Status add_subset_counts(const SubsetCounts &a, const SubsetCounts &b, SubsetCounts &out) {
  if (a.ranks != b.ranks)
    return input_error(CheckSite::none, "", 0, "the counts to add are of different subsets");
  SubsetCounts r;
  r.ranks = a.ranks;
  r.offsets.push_back(0);
  r.keys.reserve(std::max(a.keys.size(), b.keys.size()));
  r.counts.reserve(r.keys.capacity());
  for (size_t j = 0; j < a.ranks.size(); j++) {
    int64_t i = a.offsets[j], ie = a.offsets[j + 1];
    int64_t k = b.offsets[j], ke = b.offsets[j + 1];
    while (i < ie || k < ke) {
      if (k >= ke || (i < ie && a.keys[i] < b.keys[k])) {
        r.keys.push_back(a.keys[i]);
        r.counts.push_back(a.counts[i++]);
      } else if (i >= ie || b.keys[k] < a.keys[i]) {
        r.keys.push_back(b.keys[k]);
        r.counts.push_back(b.counts[k++]);
      } else {
        r.keys.push_back(a.keys[i]);
        r.counts.push_back(a.counts[i++] + b.counts[k++]);
      }
    }
    r.offsets.push_back((int64_t)r.keys.size());
  }
  out = std::move(r);
  return Status();
}

void subset_count_statistics(const SubsetCounts &c, const SubsetRanks &idx, int64_t n,
                             const std::vector<uint32_t> &ncat,
                             const std::vector<CellStatistic> &stats, std::vector<double> &h,
                             std::vector<std::vector<double>> &extra) {
  const size_t count = c.ranks.size();
  h.assign(count, 0.0);
  extra.assign(stats.size(), std::vector<double>(count, 0.0));
  // As subset_statistics sums them: c log c over the cells in key order,
  // then log(n) - sum / n, and 0 for a single cell.
  const double logn = log((double)n);
  // c log c of the small counts, the same doubles as computed each time.
  std::vector<double> clogc((size_t)std::min<int64_t>(n, 1 << 20) + 1, 0.0);
  for (size_t x = 1; x < clogc.size(); x++) clogc[x] = (double)x * log((double)x);
  CountProfile profile;
  std::vector<int> vs(idx.max_size() + 1);
  for (size_t j = 0; j < count; j++) {
    double sum = 0;
    profile.clear();
    const int64_t lo = c.offsets[j], hi = c.offsets[j + 1];
    for (int64_t i = lo; i < hi; i++) {
      const uint64_t x = c.counts[i];
      sum += x < clogc.size() ? clogc[x] : (double)x * log((double)x);
      if (!stats.empty()) profile.add(x);
    }
    h[j] = hi - lo <= 1 ? 0.0 : logn - sum / (double)n;
    if (stats.empty()) continue;
    const int s = idx.unrank(c.ranks[j], vs.data());
    double cells = 1;
    for (int i = 0; i < s; i++) cells *= (double)ncat[vs[i]];
    for (size_t k = 0; k < stats.size(); k++)
      extra[k][j] = cell_statistic(stats[k], profile, n, cells);
  }
}
