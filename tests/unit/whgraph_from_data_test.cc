// whgraph_from_data's parts: the canonical subset ranks, the splitting and
// numbering of samples, the entropies (against a plain recount, and the same
// bits whichever counting method and thread count), the Moebius weights and
// the '#' lines.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "whgraph_from_data/entropy.h"
#include "whgraph_from_data/samples.h"
#include "std/subset_ranks.h"
#include "whgraph_from_data/whgraph_writer.h"

namespace {

// Every subset of at most m of 0..nv-1, by size and then lexicographic,
// built by sorting all bit masks.
std::vector<std::vector<int>> canonical(int nv, int m) {
  std::vector<std::vector<int>> all;
  for (unsigned mask = 0; mask < (1u << nv); mask++) {
    std::vector<int> v;
    for (int i = 0; i < nv; i++)
      if (mask >> i & 1) v.push_back(i);
    if ((int)v.size() <= m) all.push_back(v);
  }
  std::sort(all.begin(), all.end(), [](const std::vector<int> &a, const std::vector<int> &b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return all;
}

TEST(SubsetRanks, RankUnrankAndStepFollowTheCanonicalOrder) {
  for (auto [nv, m] : std::vector<std::pair<int, int>>{{1, 2}, {5, 2}, {7, 4}, {4, 6}}) {
    SubsetRanks idx;
    idx.init(nv, m);
    auto all = canonical(nv, m);
    ASSERT_EQ(idx.count(), (int64_t)all.size()) << nv << " " << m;
    for (size_t r = 0; r < all.size(); r++) {
      std::vector<int> v = all[r];
      EXPECT_EQ(idx.rank(v.data(), (int)v.size()), (int64_t)r);
      int u[16];
      ASSERT_EQ(idx.unrank(r, u), (int)v.size());
      EXPECT_EQ(std::vector<int>(u, u + v.size()), v);
      bool more = next_subset(v.data(), (int)v.size(), nv);
      bool last_of_size = r + 1 == all.size() || all[r + 1].size() != v.size();
      EXPECT_EQ(more, !last_of_size && !v.empty());
      if (more) {
        EXPECT_EQ(v, all[r + 1]);
      }
    }
  }
}

TEST(SubsetCount, ExactOrMinusOneBeyondAnInt) {
  struct Case {
    int nv, m;
    int64_t want;
  } cases[] = {
      {3, 2, 7},           {3, 9, 8},          {10, 3, 1 + 10 + 45 + 120},
      {30, 30, 1 << 30},   {31, 31, -1},       {65535, 2, 1 + 65535 + 65535LL * 65534 / 2},
      {65536, 2, -1},      {1, 2, 2},
  };
  for (auto &c : cases) EXPECT_EQ(subset_count(c.nv, c.m), c.want) << c.nv << " " << c.m;
}

TEST(Samples, SeparatorAndTokens) {
  struct Case {
    const char *text;
    bool comma;
    std::vector<std::string> first;  // tokens of the first line
  } cases[] = {
      {"a b  c\n", false, {"a", "b", "c"}},
      {"\n  \n a,b , c\n", true, {"a", "b", "c"}},
      {"a, ,b\n", true, {"a", "", "b"}},
      {"a\tb,c\n", true, {"a\tb", "c"}},
      {"x\ty\n1,2\n", false, {"x", "y"}},
  };
  for (auto &c : cases) {
    std::string text = c.text;
    EXPECT_EQ(detect_comma(text), c.comma) << text;
    size_t b = text.find_first_not_of("\n \t");
    size_t e = text.find('\n', b);
    std::vector<std::string> tokens;
    split_line(text.data() + b, text.data() + e, c.comma, tokens);
    EXPECT_EQ(tokens, c.first) << text;
  }
}

TEST(Samples, CategoriesNumberedByFirstAppearance) {
  SampleTable t;
  parse_samples("u,v\r\nb,1\r\n\r\na,1\nb,2\nc,1\n", "test", true, 2, t);
  EXPECT_TRUE(t.comma);
  EXPECT_EQ(t.names, (std::vector<std::string>{"u", "v"}));
  EXPECT_EQ(t.n, 4);
  EXPECT_EQ(t.nv, 2);
  EXPECT_EQ(t.codes[0], (std::vector<uint32_t>{0, 1, 0, 2}));
  EXPECT_EQ(t.codes[1], (std::vector<uint32_t>{0, 0, 1, 0}));
  EXPECT_EQ(t.ncat, (std::vector<uint32_t>{3, 2}));
}

TEST(Samples, BadTablesEndTheRun) {
  struct Case {
    const char *text;
    bool header;
    const char *why;
  } cases[] = {
      {"1 2\n3\n", false, "line 2 has 1 values, line 1 has 2"},
      {"", false, "no samples"},
      {"a,b\n", true, "no samples after the header line"},
  };
  for (auto &c : cases) {
    SampleTable t;
    EXPECT_EXIT(parse_samples(c.text, "f", c.header, 1, t), testing::ExitedWithCode(2), c.why);
  }
}

// A deterministic table with columns of 1, 2, 3, 7 and 40 categories and
// one of all-distinct values, so that every counting method gets used.
SampleTable mixed_table(int64_t n) {
  std::string text;
  uint64_t x = 12345;
  const int ncat[] = {1, 2, 3, 7, 40, 2, 3};
  for (int64_t i = 0; i < n; i++) {
    for (int v = 0; v < 7; v++) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      int value = (int)((x >> 33) % ncat[v]);
      if (v == 5) value = (value + (int)(x >> 60)) % 2;  // depends on the draw before
      text += std::to_string(value) + " ";
    }
    text += "id" + std::to_string(i) + "\n";
  }
  SampleTable t;
  parse_samples(text, "mixed", false, 1, t);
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
  SubsetRanks idx;
  idx.init(t.nv, 3);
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
  } configs[] = {
      {0, 0, 1},     // arrays, sorts for the wide ones
      {0, 1000, 3},  // bit sets wherever they fit
      {8, 0, 4},     // nearly all through the sort
      {1 << 22, 32, 16},
  };
  for (auto &c : configs) {
    CountConfig cfg;
    cfg.array_limit = c.array_limit;
    cfg.bitset_cells = c.bitset_cells;
    cfg.threads = c.threads;
    std::vector<double> h = subset_entropies(t, idx, cfg);
    ASSERT_EQ(h.size(), ref.size());
    EXPECT_EQ(memcmp(h.data(), ref.data(), h.size() * sizeof(double)), 0)
        << c.array_limit << " " << c.bitset_cells << " " << c.threads;
  }
}

TEST(Moebius, PairIsMutualInformationAndSumsGiveBackF) {
  SampleTable t = mixed_table(300);
  SubsetRanks idx;
  idx.init(t.nv, 3);
  CountConfig cfg;
  std::vector<double> h = subset_entropies(t, idx, cfg);
  int a[1] = {3}, b[1] = {5}, ab[2] = {3, 5};
  EXPECT_EQ(moebius_weight(idx, h, a, 1), -h[idx.rank(a, 1)]);
  EXPECT_NEAR(moebius_weight(idx, h, ab, 2),
              h[idx.rank(a, 1)] + h[idx.rank(b, 1)] - h[idx.rank(ab, 2)], 1e-15);
  // f(S) = -H(S) is the sum of w over the subsets of S.
  int s[3] = {1, 4, 6};
  double sum = 0;
  for (int mask = 0; mask < 8; mask++) {
    int g[3], n = 0;
    for (int i = 0; i < 3; i++)
      if (mask >> i & 1) g[n++] = s[i];
    sum += moebius_weight(idx, h, g, n);
  }
  EXPECT_NEAR(sum, -h[idx.rank(s, 3)], 1e-12);
}

TEST(Comments, ShownNames) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"age", "age"},
      {"", "\"\""},
      {"first name", "\"first name\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there", "\"tab\\x09here\""},
      {std::string(300, 'x'), std::string(200, 'x') + "..."},
  };
  for (auto &c : cases) EXPECT_EQ(shown_name(c.name, 200), c.shown);
}

TEST(Comments, LinesStayShortAndKeepEveryName) {
  SampleTable t;
  t.nv = 400;
  t.n = 1;
  for (int v = 0; v < t.nv; v++) t.names.push_back("variable_with_a_long_name_" + std::to_string(v));
  t.names[7] = std::string(5000, 'y');
  auto lines = comment_lines(t, std::string(3000, 'p'), 2);
  std::string all;
  for (auto &l : lines) {
    EXPECT_LT(l.size(), 1000u);
    EXPECT_EQ(l[0], '#');
    EXPECT_EQ(l.back(), '\n');
    all += l;
  }
  for (int v = 0; v < t.nv; v++) {
    std::string item = " " + std::to_string(v) + "=" + shown_name(t.names[v], 200);
    bool found = all.find(item + " ") != std::string::npos ||
                 all.find(item + "\n") != std::string::npos;
    EXPECT_TRUE(found) << v;
  }
}

}  // namespace
