#include "greedy_htree/whgraph_reader.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "greedy_htree/run_state.h"
#include "greedy_htree/tool_options.h"
#include "std/alloc.h"
#include "std/check.h"
#include "std/files.h"
#include "std/input.h"
#include "std/progress.h"

int fact(int n) { return n == 0 ? 1 : n * fact(n - 1); }

int npermute(int n, int r) { return r == 0 ? 1 : n * npermute(n - 1, r - 1); }

// Whether the products that the closed formula forms (nv (nv-1) ... (nv-k)
// and (k+1)!) stay within an int.
static bool formula_fits(int nv, int k) {
  if (k + 1 > 12) return false;
  int64_t p = 1;
  for (int j = 0; j <= k && nv - j > 0; j++) {
    p *= nv - j;
    if (p > INT_MAX) return false;
  }
  return true;
}

int complete_nh() {
  if (!formula_fits(nv, k)) return (int)subset_count(nv, k + 1);
  int sum = 1;
  for (int j = 1; j <= k + 1; j++) sum += (nv * npermute(nv - 1, j - 1)) / (fact(j - 1) * j);
  return sum;
}

void read_whgraph(const string &name) {
  static const char kSig[] = "void read_whgraph(const string &)";
  Input in(name.c_str(), HeaderLines::pieces);  // closed when the reading is done
  string why;

  // Counts. One that cannot be read leaves the counts at 0, which the
  // range check reports.
  const char *count_name[3] = {"nv", "nh", "k"};
  int *count[3] = {&nv, &nh, &k};
  for (int c = 0; c < 3; c++) {
    int value;
    if (!read_int(*in, value, why)) {
      nv = nh = k = 0;
      FAIL_CHECK(kSig, "nv >= 1 && nh >= 1 && k >= 1", "header: %s: %s", count_name[c],
                 why.c_str());
    }
    *count[c] = value;
  }
  CHECK_WHY(kSig, nv >= 1 && nh >= 1 && k >= 1, "header: nv = %d, nh = %d, k = %d", nv, nh, k);
  // A hypertree has nv-k maximal hyperedges: with k above nv there is none
  // to build, so the file is refused before its records are read.
  CHECK_WHY(kSig, k <= nv, "header: k = %d, nv = %d", k, nv);
  // k+1, the size of a maximal hyperedge, must itself be an int.
  CHECK_WHY(kSig, k < INT_MAX, "header: k = %d", k);
  if (subset_count(nv, k + 1) < 0)
    FAIL_CHECK(kSig, "complete_nh() <= INT_MAX",
               "header: nv = %d, k = %d: a complete file would hold more than %d records", nv, k,
               INT_MAX);
  CHECK_WHY(kSig, nh == complete_nh(),
            "header: nh = %d, but nv = %d, k = %d give %d vertex subsets of at most %d vertices",
            nh, nv, k, complete_nh(), k + 1);
  AllocScope scope("the hyperedge store");
  subset_ranks.init(nv, k + 1);
  hedges.init(nv, k);

  whgraph_weight = 0;
  singleton_weight = 0;
  IntVec hv;
  for (int r = 0; r < nh; r++) {
    progress("reading the whgraph file", "records", r, nh);
    int m;
    if (!read_int(*in, m, why))
      FAIL_CHECK(kSig, "read_int(in, m)", "record %d: number of vertices: %s", r, why.c_str());
    // A record has at most k+1 vertices, and at most nv distinct ones; the
    // second bound keeps a huge k from making room for a huge record.
    CHECK_WHY(kSig, 0 <= m && m <= k+1 && m <= nv, "record %d: %d vertices, not 0 to %d", r, m,
              std::min(k + 1, nv));
    hv.resize(m);
    for (int i = 0; i < m; i++) {
      if (!read_int(*in, hv[i], why))
        FAIL_CHECK(kSig, "read_int(in, hv[i])", "record %d: vertex %d of %d: %s", r, i + 1, m,
                   why.c_str());
      CHECK_WHY(kSig, 0 <= hv[i] && hv[i] < nv, "record %d: vertex %d not in 0..%d", r, hv[i],
                nv - 1);
    }
    if (!std::is_sorted(hv.begin(), hv.end())) std::sort(hv.begin(), hv.end());  // most are
    for (int i = 1; i < m; i++)
      CHECK_WHY(kSig, hv[i-1] != hv[i], "record %d: vertex %d repeated", r, hv[i]);
    double w;
    if (!read_double(*in, w, why))
      FAIL_CHECK(kSig, "read_double(in, w)", "record %d: weight: %s", r, why.c_str());
    CHECK_WHY(kSig, isfinite(w), "record %d: weight %s is not a finite double", r,
              quote_token(in->last()).c_str());
    int rank = subset_ranks.rank(hv);
    int earlier = invhedges.find_rank(rank);
    CHECK_WHY(kSig, earlier == -1, "record %d: vertex list %s already given by record %d", r,
              list_text(hv).c_str(), earlier);

    whgraph_weight += w;
    hedges.add(rank, hv);
    weights.set_rank(rank, w);
    invhedges.set(rank, r);
    in_hforest.push_back(m == 1);
    if (m == 1) singleton_weight += w;
  }
  weights.settle();
  invhedges.settle();
  hforest_weight = singleton_weight;
  progress_clear();
  if (log_debug) printf("whgraph weight: %f\n", whgraph_weight);
}
