// gen_whgraph: writes a complete whgraph file (every vertex subset of 0 to
// k+1 of nv vertices, once) with deterministic pseudo-random weights.
//
//   gen_whgraph NV K SEED [--ties] [--shuffle] > FILE
//
// Weights are uniform in [0, 1) with six decimals, or with --ties small
// integers 0..3 (many equal priorities). A subset's weight depends only on
// the seed and the subset, so a shuffled file (--shuffle: records in a
// random order, vertices of each record in a random order) describes the
// same hypergraph as the canonical one (by size, then lexicographic).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

static uint64_t mix(uint64_t x) {  // splitmix64 finaliser
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

struct Rng {
  uint64_t s;
  uint64_t next() { return mix(s++); }
  uint64_t below(uint64_t n) { return next() % n; }
};

static int nv, k;
static uint64_t seed;
static bool ties;
static std::vector<std::vector<int64_t>> binom;

static uint64_t subset_key(const std::vector<int> &v) {
  uint64_t h = mix(seed ^ (v.size() * 0x100000001b3ull));
  for (int x : v) h = mix(h ^ (uint64_t)x);
  return h;
}

static void put_record(char *&p, std::vector<int> v, Rng *shuffle) {
  uint64_t key = subset_key(v);
  if (shuffle)
    for (size_t i = v.size(); i > 1; i--) std::swap(v[i - 1], v[shuffle->below(i)]);
  p += sprintf(p, "%zu", v.size());
  for (int x : v) p += sprintf(p, " %d", x);
  if (ties)
    p += sprintf(p, " %d\n", (int)(key % 4));
  else
    p += sprintf(p, " %.6f\n", (double)(key >> 11) / 9007199254740992.0);
}

// The subset of m vertices with colexicographic rank r.
static void unrank(int m, int64_t r, std::vector<int> &out) {
  out.resize(m);
  int hi = nv;
  for (int i = m - 1; i >= 0; i--) {
    int v = hi - 1;
    while (binom[v][i + 1] > r) v--;
    out[i] = v;
    r -= binom[v][i + 1];
    hi = v;
  }
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s NV K SEED [--ties] [--shuffle]\n", argv[0]);
    return 1;
  }
  nv = atoi(argv[1]);
  k = atoi(argv[2]);
  seed = strtoull(argv[3], nullptr, 10);
  bool shuffle = false;
  for (int i = 4; i < argc; i++) {
    if (!strcmp(argv[i], "--ties"))
      ties = true;
    else if (!strcmp(argv[i], "--shuffle"))
      shuffle = true;
    else {
      fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 1;
    }
  }
  if (nv < 1 || k < 1) {
    fprintf(stderr, "NV and K must be at least 1\n");
    return 1;
  }
  int maxm = std::min(k + 1, nv);
  binom.assign(nv + 1, std::vector<int64_t>(maxm + 2, 0));
  for (int n = 0; n <= nv; n++) {
    binom[n][0] = 1;
    for (int j = 1; j <= maxm + 1 && n > 0; j++)
      binom[n][j] = binom[n - 1][j - 1] + binom[n - 1][j];
  }
  int64_t total = 0;
  for (int m = 0; m <= maxm; m++) total += binom[nv][m];
  if (total > 2147483647) {
    fprintf(stderr, "%lld records: more than a whgraph file can hold\n", (long long)total);
    return 1;
  }
  static char buf[1 << 20];
  char *p = buf;
  auto flush = [&](bool force) {
    if (force || p - buf > (1 << 20) - 4096) {
      fwrite(buf, 1, p - buf, stdout);
      p = buf;
    }
  };
  p += sprintf(p, "%d %lld %d\n", nv, (long long)total, k);
  std::vector<int> v;
  if (!shuffle) {
    for (int m = 0; m <= maxm; m++) {
      // Lexicographic order of the m-subsets.
      v.resize(m);
      for (int i = 0; i < m; i++) v[i] = i;
      for (;;) {
        put_record(p, v, nullptr);
        flush(false);
        int i = m - 1;
        while (i >= 0 && v[i] == nv - m + i) i--;
        if (i < 0) break;
        v[i]++;
        for (int j = i + 1; j < m; j++) v[j] = v[j - 1] + 1;
      }
    }
  } else {
    // A random order of all records, as (size, rank) pairs.
    std::vector<uint64_t> order;
    order.reserve(total);
    for (int m = 0; m <= maxm; m++)
      for (int64_t r = 0; r < binom[nv][m]; r++) order.push_back((uint64_t)m << 40 | r);
    Rng rng{seed * 7919 + 1};
    for (size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[rng.below(i)]);
    for (uint64_t code : order) {
      unrank((int)(code >> 40), (int64_t)(code & ((1ull << 40) - 1)), v);
      put_record(p, v, &rng);
      flush(false);
    }
  }
  flush(true);
  return fflush(stdout) == 0 ? 0 : 1;
}
