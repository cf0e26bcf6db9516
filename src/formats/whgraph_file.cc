#include "formats/whgraph_file.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <charconv>

#include "base/alloc.h"
#include "base/input.h"
#include "base/progress.h"
#include "base/text.h"
#include "base/threads.h"

Status read_whgraph(const std::string &name, Whgraph &g) {
  Input in;
  TRY(in.open(name, HeaderLines::pieces));  // closed when the reading is done
  const std::string &src = in.source();
  std::string why;
  int &nv = g.nv, &nh = g.nh, &k = g.k;
  nv = nh = k = 0;
  auto line = [&] { return in.line(); };

  // Counts. One that cannot be read leaves the counts at 0, which the
  // range check reports.
  const char *count_name[3] = {"nv", "nh", "k"};
  int *count[3] = {&nv, &nh, &k};
  for (int c = 0; c < 3; c++) {
    int value;
    if (!read_int(*in, value, why)) {
      nv = nh = k = 0;
      return input_error(CheckSite::whgraph_count_unreadable, src, line(), "header: %s: %s",
                         count_name[c], why.c_str());
    }
    *count[c] = value;
  }
  if (!(nv >= 1 && nh >= 1 && k >= 1))
    return input_error(CheckSite::whgraph_counts, src, line(), "header: nv = %d, nh = %d, k = %d",
                       nv, nh, k);
  // A hypertree has nv-k maximal hyperedges: with k above nv there is none
  // to build, so the file is refused before its records are read.
  if (!(k <= nv))
    return input_error(CheckSite::whgraph_k_above_nv, src, line(), "header: k = %d, nv = %d", k,
                       nv);
  // k+1, the size of a maximal hyperedge, must itself be an int.
  if (!(k < INT_MAX))
    return input_error(CheckSite::whgraph_k_max, src, line(), "header: k = %d", k);
  const int64_t complete = subset_count(nv, k + 1);
  if (complete < 0)
    return input_error(CheckSite::whgraph_too_many_records, src, line(),
                       "header: nv = %d, k = %d: a complete file would hold more than %d records",
                       nv, k, INT_MAX);
  if (nh != complete)
    return input_error(
        CheckSite::whgraph_nh, src, line(),
        "header: nh = %d, but nv = %d, k = %d give %d vertex subsets of at most %d vertices", nh,
        nv, k, (int)complete, k + 1);
  AllocScope scope("the hyperedge store");
  g.ranks.init(nv, k + 1);
  g.hedges.init(nv, k);

  double whgraph_weight = 0, singleton_weight = 0;
  IntVec hv;
  for (int r = 0; r < nh; r++) {
    progress("reading the whgraph file", "records", r, nh);
    int m;
    if (!read_int(*in, m, why))
      return input_error(CheckSite::whgraph_size_unreadable, src, line(),
                         "record %d: number of vertices: %s", r, why.c_str());
    // A record has at most k+1 vertices, and at most nv distinct ones; the
    // second bound keeps a huge k from making room for a huge record.
    if (!(0 <= m && m <= k + 1 && m <= nv))
      return input_error(CheckSite::whgraph_size, src, line(),
                         "record %d: %d vertices, not 0 to %d", r, m, std::min(k + 1, nv));
    hv.resize(m);
    for (int i = 0; i < m; i++) {
      if (!read_int(*in, hv[i], why))
        return input_error(CheckSite::whgraph_vertex_unreadable, src, line(),
                           "record %d: vertex %d of %d: %s", r, i + 1, m, why.c_str());
      if (!(0 <= hv[i] && hv[i] < nv))
        return input_error(CheckSite::whgraph_vertex_range, src, line(),
                           "record %d: vertex %d not in 0..%d", r, hv[i], nv - 1);
    }
    if (!std::is_sorted(hv.begin(), hv.end())) std::sort(hv.begin(), hv.end());  // most are
    for (int i = 1; i < m; i++)
      if (hv[i - 1] == hv[i])
        return input_error(CheckSite::whgraph_vertex_repeated, src, line(),
                           "record %d: vertex %d repeated", r, hv[i]);
    double w;
    if (!read_double(*in, w, why))
      return input_error(CheckSite::whgraph_weight_unreadable, src, line(), "record %d: weight: %s",
                         r, why.c_str());
    if (!isfinite(w))
      return input_error(CheckSite::whgraph_weight_finite, src, line(),
                         "record %d: weight %s is not a finite double", r,
                         quote_token(in->last()).c_str());
    int rank = g.ranks.rank(hv);
    int earlier = g.invhedges.find_rank(rank);
    if (earlier != -1)
      return input_error(CheckSite::whgraph_list_repeated, src, line(),
                         "record %d: vertex list %s already given by record %d", r,
                         list_text(hv).c_str(), earlier);

    whgraph_weight += w;
    g.hedges.add(rank, hv);
    g.weights.set_rank(rank, w);
    g.invhedges.set(rank, r);
    if (m == 1) singleton_weight += w;
  }
  g.weights.settle();
  g.invhedges.settle();
  g.whgraph_weight = whgraph_weight;
  g.singleton_weight = singleton_weight;
  progress_clear();
  return Status();
}

Status whgraph_from_weights(int nv, int k, const RecordWeight &weight, const std::string &source,
                            Whgraph &g) {
  g = Whgraph();
  AllocScope scope("the hyperedge store");
  const int64_t complete = subset_count(nv, k + 1);
  ENSURE(CheckSite::none, nv >= 1 && k >= 1 && k <= nv && complete > 0);
  g.nv = nv;
  g.k = k;
  g.nh = (int)complete;
  g.ranks.init(nv, k + 1);
  g.hedges.init(nv, k);
  double whgraph_weight = 0, singleton_weight = 0;
  int v[64];
  int s = 0;
  IntVec hv;
  for (int r = 0; r < g.nh; r++) {
    const double w = weight(v, s);
    hv.assign(v, v + s);
    if (!isfinite(w))
      return input_error(CheckSite::none, source, 0, "the weight of %s is not a finite double",
                         list_text(hv).c_str());
    whgraph_weight += w;
    g.hedges.add(r, hv);
    g.weights.set_rank(r, w);
    g.invhedges.set(r, r);
    if (s == 1) singleton_weight += w;
    if (!next_subset(v, s, nv)) {
      s++;
      for (int i = 0; i < s; i++) v[i] = i;
    }
  }
  g.weights.settle();
  g.invhedges.settle();
  g.whgraph_weight = whgraph_weight;
  g.singleton_weight = singleton_weight;
  return Status();
}

// Appends the record of the subset v[0..s-1] with its weight.
static void append_record(std::string &out, const RecordWeight &weight, const int *v, int s) {
  // to_chars with 17 significant digits in general form writes what
  // "%.17g" writes, without the cost of printf.
  char buf[48 * 64];
  char *p = buf, *end = buf + sizeof buf;
  p = std::to_chars(p, end, s).ptr;
  for (int i = 0; i < s; i++) {
    *p++ = ' ';
    p = std::to_chars(p, end, v[i]).ptr;
  }
  *p++ = ' ';
  p = std::to_chars(p, end, weight(v, s), std::chars_format::general, 17).ptr;
  *p++ = '\n';
  out.append(buf, p - buf);
}

// The records of ranks begin..end-1: the first subset by its rank, the next
// ones by stepping through the canonical order.
static void append_records(std::string &out, const SubsetRanks &idx, const RecordWeight &weight,
                           int64_t begin, int64_t end) {
  int v[64];
  int s = begin < end ? idx.unrank(begin, v) : 0;
  for (int64_t r = begin; r < end; r++) {
    append_record(out, weight, v, s);
    if (!next_subset(v, s, idx.nv())) {
      s++;
      for (int i = 0; i < s; i++) v[i] = i;
    }
  }
}

void write_whgraph(OutputFile &out, int nv, int k, const RecordWeight &weight,
                   const std::vector<std::string> &comments, int threads) {
  SubsetRanks idx;
  idx.init(nv, k + 1);
  for (auto &c : comments) out.write(c);
  const int64_t nh = idx.count();
  out.write(strf("%d %lld %d\n", nv, (long long)nh, k));
  // Records in chunks, a batch of chunks at a time: the workers fill the
  // chunks of a batch, then they are written in order. Chunks of 2^14
  // records, or small enough that a small file still takes every worker
  // (some 4 chunks each), and no more workers than chunks.
  const int nthreads0 = std::max(threads, 1);
  const int64_t kChunk = std::max<int64_t>(512, std::min<int64_t>(1 << 14, nh / (4 * nthreads0)));
  const int nthreads =
      (int)std::max<int64_t>(1, std::min<int64_t>(nthreads0, (nh + kChunk - 1) / kChunk));
  std::vector<std::string> chunk(4 * nthreads);
  for (int64_t start = 0; start < nh && out.good(); start += kChunk * (int64_t)chunk.size()) {
    progress("writing the whgraph file", "records", start, nh);
    std::atomic<int64_t> next(0);
    auto fill = [&] {
      for (;;) {
        int64_t c = next.fetch_add(1);
        if (c >= (int64_t)chunk.size()) break;
        chunk[c].clear();
        int64_t end = std::min(nh, start + (c + 1) * kChunk);
        if (start + c * kChunk < end)
          append_records(chunk[c], idx, weight, start + c * kChunk, end);
      }
    };
    Workers pool;
    for (int i = 1; i < nthreads; i++) pool.start(fill);
    fill();
    pool.join();
    for (auto &c : chunk) out.write(c);
  }
  progress_clear();
}
