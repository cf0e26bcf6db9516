#include "greedy_htree/hseed_reader.h"

#include <stdio.h>

#include <algorithm>
#include <unordered_map>

#include "greedy_htree/hyperforest.h"
#include "greedy_htree/run_state.h"
#include "std/check.h"
#include "std/files.h"
#include "std/input.h"

void read_hseed(const string &name) {
  static const char kSig[] = "void read_hseed(const string &)";
  Input in(name.c_str(), HeaderLines::pieces);  // closed when the reading is done
  string why;

  int hseed_nv, hseed_nh, hseed_k;
  if (!read_int(*in, hseed_nv, why))
    FAIL_CHECK(kSig, "read_int(in, hseed_nv)", "seed header: nv: %s", why.c_str());
  if (!read_int(*in, hseed_nh, why))
    FAIL_CHECK(kSig, "read_int(in, hseed_nh)", "seed header: number of records: %s", why.c_str());
  if (!read_int(*in, hseed_k, why))
    FAIL_CHECK(kSig, "read_int(in, hseed_k)", "seed header: k: %s", why.c_str());
  CHECK_WHY(kSig, nv == hseed_nv && k == hseed_k,
            "the seed has nv = %d, k = %d; the whgraph file has nv = %d, k = %d", hseed_nv,
            hseed_k, nv, k);
  CHECK_WHY(kSig, hseed_nh >= 0, "seed header %d %d %d: a negative number of records", hseed_nv,
            hseed_nh, hseed_k);

  // A record that closes a cycle with the records before it may be made
  // acyclic by a later one (an htree file lists its hyperedges in record
  // order, not in the order they were chosen). Such a record goes back into
  // the queue and is retried after the last record.
  std::vector<int> deferred, deferred_record;
  // The record that gave each hyperedge: one named again is out of the
  // queue (or back in it, deferred), and the queue's own check would not
  // say which record it was.
  std::unordered_map<int, int> given;
  IntVec hv;
  for (int r = 0; r < hseed_nh; r++) {
    int n;
    if (!read_int(*in, n, why))
      FAIL_CHECK(kSig, "read_int(in, n)", "seed record %d: number of vertices: %s", r,
                 why.c_str());
    CHECK_WHY(kSig, n == k+1, "seed record %d: %d vertices, a maximal hyperedge has %d", r, n,
              k + 1);
    // More vertices than nv cannot be distinct, so no hyperedge has them
    // (and a huge k must not make room for them).
    if (n > nv)
      FAIL_CHECK(kSig, "it != invhedges.end()",
                 "seed record %d: %d vertices, more than the %d there are", r, n, nv);
    hv.assign(n, 0);
    for (int i = 0; i < n; i++) {
      if (!read_int(*in, hv[i], why))
        FAIL_CHECK(kSig, "read_int(in, hv[i])", "seed record %d: vertex %d of %d: %s", r, i + 1,
                   n, why.c_str());
      CHECK_WHY(kSig, 0 <= hv[i] && hv[i] < nv, "seed record %d: vertex %d not in 0..%d", r,
                hv[i], nv - 1);
    }
    std::sort(hv.begin(), hv.end());
    // A list with a repeated vertex is no hyperedge of the file.
    bool distinct = std::adjacent_find(hv.begin(), hv.end()) == hv.end();
    int x = distinct ? invhedges.find(hv) : -1;
    if (x == -1)
      FAIL_CHECK(kSig, "it != invhedges.end()", "seed record %d: %s is no hyperedge", r,
                 list_text(hv).c_str());
    auto earlier = given.emplace(x, r);
    if (!earlier.second)
      FAIL_CHECK("double pqueue::remove(int)", "pos[x] != -1",
                 "seed record %d: hyperedge %s already given by seed record %d", r,
                 list_text(hv).c_str(), earlier.first->second);
    double p = pq.remove(x);
    if (!add_hedge(x, p)) {
      pq.push(x, p);
      deferred.push_back(x);
      deferred_record.push_back(r);
    }
  }

  // Retry the deferred records in file order, pass after pass, while a pass
  // adds at least one; each retry takes the hyperedge out again so that its
  // priority reflects everything covered meanwhile.
  while (!deferred.empty()) {
    std::vector<int> still, still_record;
    for (size_t j = 0; j < deferred.size(); j++) {
      int x = deferred[j];
      double p = pq.remove(x);
      if (add_hedge(x, p)) continue;
      pq.push(x, p);
      still.push_back(x);
      still_record.push_back(deferred_record[j]);
    }
    bool r = still.size() < deferred.size();
    if (!r) {
      hedges.get(still[0], hv);
      CHECK_WHY(kSig, r, "seed record %d: %s closes a cycle with the other seed hyperedges",
                still_record[0], list_text(hv).c_str());
    }
    deferred.swap(still);
    deferred_record.swap(still_record);
  }
}
