// Entropies of the joint values of every small set of columns, against a
// plain recount and the same bits whichever counting method and thread
// count, and the Moebius weights made of them.
#include "entropy/entropy.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "formats/samples.h"
#include "hypertree/subset_ranks.h"

namespace {

// A deterministic table with columns of 1, 2, 3, 7 and 40 categories, one
// that is a function of another (so that most of their joint cells are
// empty) and one of all-distinct values, so that every counting method gets
// used.
SampleTable mixed_table(int64_t n) {
  std::string text;
  uint64_t x = 12345;
  const int ncat[] = {1, 2, 3, 7, 40, 2, 3};
  for (int64_t i = 0; i < n; i++) {
    int third = 0;
    for (int v = 0; v < 7; v++) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      int value = (int)((x >> 33) % ncat[v]);
      if (v == 5) value = (value + (int)(x >> 60)) % 2;  // depends on the draw before
      if (v == 2) third = value;
      text += std::to_string(value) + " ";
    }
    text += std::to_string((third + 1) % 3) + " id" + std::to_string(i) + "\n";
  }
  SampleTable t;
  Status s = parse_samples(text, "mixed", false, t);
  EXPECT_TRUE(s.ok());
  return t;
}

// The entropy of S recounted with a map of value tuples.
double recount(const SampleTable &t, const std::vector<int> &s) {
  std::map<std::vector<uint32_t>, int64_t> counts;
  for (int64_t i = 0; i < t.n; i++) {
    std::vector<uint32_t> key;
    for (int v : s) key.push_back(t.codes[v][i]);
    counts[key]++;
  }
  double h = 0;
  for (auto &kv : counts) {
    double p = (double)kv.second / t.n;
    h -= p * log(p);
  }
  return h;
}

TEST(Entropy, HandCountedTable) {
  // Counts 3, 1, 2, 4 of (0,0), (0,1), (1,0), (1,1): H(X) from 4/10, 6/10.
  EXPECT_NEAR(entropy_of_counts({4, 6}), -(0.4 * log(0.4) + 0.6 * log(0.6)), 1e-15);
  EXPECT_EQ(entropy_of_counts({0, 9, 0}), 0.0);
  EXPECT_NEAR(entropy_of_counts({1, 1, 1, 1}), log(4.0), 1e-15);
}

TEST(Entropy, EveryMethodAndThreadCountGivesTheSameBits) {
  SampleTable t = mixed_table(600);
  // Subsets of up to 1 to 4 columns: prefixes of 0 to 3 columns.
  for (int m = 1; m <= 4; m++) {
    SubsetRanks idx;
    idx.init(t.nv, m);
    CountConfig base;
    std::vector<double> ref = subset_entropies(t, idx, base);
    for (int64_t r = 1; r < idx.count(); r++) {
      int v[8];
      int s = idx.unrank(r, v);
      EXPECT_NEAR(ref[r], recount(t, std::vector<int>(v, v + s)), 1e-12) << r;
    }
    struct Config {
      int64_t array_limit, bitset_cells;
      int threads;
      int64_t scratch_budget, block_rows;
    } configs[] = {
        {0, 0, 1, 0, -1},                               // arrays, sorts for the wide ones
        {0, 1000, 3, 0, -1},                            // bit sets wherever they fit
        {8, 0, 4, 0, -1},                               // nearly all through the sort
        {1 << 22, 32, 16, 0, -1}, {0, 32, 8, 1, -1},    // room for one worker and no bit sets
        {0, 32, 2, 0, 64},                              // blocks of 64 rows, the last one short
        {0, 1000, 3, 0, 100},                           // blocks of 128, bit sets wherever they fit
        {8, 32, 4, 0, 64},                              // blocks, sorts and bit sets mixed
        {300, 0, 2, 0, 0},                              // few extensions a group of counters
        {0, 32, 3, 300, 0},       {0, 32, 3, 300, -1},  // bit sets of two columns only
    };
    for (auto &c : configs) {
      CountConfig cfg;
      cfg.array_limit = c.array_limit;
      cfg.bitset_cells = c.bitset_cells;
      cfg.threads = c.threads;
      cfg.scratch_budget = c.scratch_budget;
      cfg.block_rows = c.block_rows;
      std::vector<double> h = subset_entropies(t, idx, cfg);
      ASSERT_EQ(h.size(), ref.size());
      EXPECT_EQ(memcmp(h.data(), ref.data(), h.size() * sizeof(double)), 0)
          << m << ": " << c.array_limit << " " << c.bitset_cells << " " << c.threads << " "
          << c.block_rows;
    }
  }
}

TEST(Moebius, PairIsMutualInformationAndSumsGiveBackF) {
  SampleTable t = mixed_table(300);
  SubsetRanks idx;
  idx.init(t.nv, 3);
  CountConfig cfg;
  std::vector<double> h = subset_entropies(t, idx, cfg), f(h.size());
  for (size_t r = 0; r < h.size(); r++) f[r] = -h[r];
  int a[1] = {3}, b[1] = {5}, ab[2] = {3, 5};
  EXPECT_EQ(moebius_of(idx, f, a, 1), -h[idx.rank(a, 1)]);
  EXPECT_NEAR(moebius_of(idx, f, ab, 2), h[idx.rank(a, 1)] + h[idx.rank(b, 1)] - h[idx.rank(ab, 2)],
              1e-15);
  // f(S) = -H(S) is the sum of w over the subsets of S.
  int s[3] = {1, 4, 6};
  double sum = 0;
  for (int mask = 0; mask < 8; mask++) {
    int g[3], n = 0;
    for (int i = 0; i < 3; i++)
      if (mask >> i & 1) g[n++] = s[i];
    sum += moebius_of(idx, f, g, n);
  }
  EXPECT_NEAR(sum, -h[idx.rank(s, 3)], 1e-12);
}

// Progress is told from the calling thread while the workers run, with
// counts that never pass the total and never go back.
TEST(Entropy, ProgressCountsUpToTheTotal) {
  SampleTable t = mixed_table(2000);
  SubsetRanks idx;
  idx.init(t.nv, 3);
  CountConfig cfg;
  cfg.threads = 4;
  int64_t last = 0, total = -1;
  bool ordered = true;
  std::vector<double> h = subset_entropies(t, idx, cfg, [&](int64_t done, int64_t all) {
    ordered = ordered && done >= last && done <= all && (total < 0 || all == total);
    last = done;
    total = all;
  });
  EXPECT_TRUE(ordered);
  EXPECT_EQ(h, subset_entropies(t, idx, CountConfig()));
}

}  // namespace
