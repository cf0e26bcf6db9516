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
#include "std/check.h"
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
    std::vector<std::string> first;  // values of the first line that is not blank
  } cases[] = {
      {"a b  c\n", false, {"a", "b", "c"}},
      {"\n  \n a,b , c\n", true, {"a", "b", "c"}},
      {"a, ,b\n", true, {"a", "", "b"}},
      {"a\tb,c\n", true, {"a\tb", "c"}},
      {"x\ty\n1,2\n", false, {"x", "y"}},
      // Quoting, with commas only: separators, line ends and "" inside.
      {"\"x,y\",z\n", true, {"x,y", "z"}},
      {" \"a \"\"b\"\"\" , \"\"\n", true, {"a \"b\"", ""}},
      {"\"two\r\nlines\",\"cr\ronly\"\n", true, {"two\r\nlines", "cr\ronly"}},
      {"a\"b,c\"d\n", true, {"a\"b", "c\"d"}},
      {"\"two\nlines\" x\n", false, {"\"two"}},
      {"\"open x\n", false, {"\"open", "x"}},
      {"\"a b\" c\n", false, {"\"a", "b\"", "c"}},
      // Every line end ends a line; a comma on a later line does not count.
      {"a b\rc,d\r", false, {"a", "b"}},
      {"\r\n\r  \ra,b\r", true, {"a", "b"}},
  };
  for (auto &c : cases) {
    EXPECT_EQ(detect_comma(c.text), c.comma) << c.text;
    EXPECT_EQ(split_line(c.text, c.comma), c.first) << c.text;
  }
}

// The codes of a column as a plain vector.
std::vector<uint32_t> column(const SampleTable &t, int v) {
  std::vector<uint32_t> out;
  for (int64_t i = 0; i < t.codes[v].size(); i++) out.push_back(t.codes[v][i]);
  return out;
}

TEST(Samples, CategoriesNumberedByFirstAppearance) {
  SampleTable t;
  parse_samples("u,v\r\nb,1\r\n\r\na,1\nb,2\nc,1\n", "test", true, t);
  EXPECT_TRUE(t.comma);
  EXPECT_EQ(t.names, (std::vector<std::string>{"u", "v"}));
  EXPECT_EQ(t.n, 4);
  EXPECT_EQ(t.nv, 2);
  EXPECT_EQ(column(t, 0), (std::vector<uint32_t>{0, 1, 0, 2}));
  EXPECT_EQ(column(t, 1), (std::vector<uint32_t>{0, 0, 1, 0}));
  EXPECT_EQ(t.ncat, (std::vector<uint32_t>{3, 2}));
}

// Whole tables: the names and the rows as the values they hold, from texts
// that quote, end lines in every way and start with a byte-order mark; the
// same whether the text comes at once, byte by byte or in pieces of 7.
TEST(Samples, TablesReadTheSameInAnyPieces) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"a,b\n1,2\n3,4\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"a,b\r\n1,2\r\n3,4\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"a,b\r1,2\r\r3,4", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"a b\r1 2\n3 4\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"\xEF\xBB\xBF" "a,b\n1,2\n", {"a", "b"}, {{"1", "2"}}},
      {"\xEF\xBB\xBF" "x y\n1 2\n", {"x", "y"}, {{"1", "2"}}},
      {"\"first, last\",\"say \"\"hi\"\"\"\n\"A\nB\",\"\"\n\"A\nB\",x\n",
       {"first, last", "say \"hi\""},
       {{"A\nB", ""}, {"A\nB", "x"}}},
      {"n,m\n\"one\r\nvalue\",1\r\n\"\",2\r\n", {"n", "m"}, {{"one\r\nvalue", "1"}, {"", "2"}}},
      // One column has no commas: white space separates, and quotes are
      // characters.
      {"n\n\"a\nb\"\n", {"n"}, {{"\"a"}, {"b\""}}},
      {std::string("n,m\na\0b,?\n,?\n", 13), {"n", "m"}, {{std::string("a\0b", 3), "?"}, {"", "?"}}},
      // A mark anywhere but at the very start is a byte of the data.
      {"a\n\xEF\xBB\xBF" "1\n1\n", {"a"}, {{"\xEF\xBB\xBF" "1"}, {"1"}}},
  };
  for (auto &c : cases) {
    for (size_t piece : {c.text.size(), (size_t)1, (size_t)7}) {
      SampleReader r("pieces", true);
      for (size_t at = 0; at < c.text.size(); at += piece)
        r.feed(std::string_view(c.text).substr(at, piece));
      SampleTable t;
      r.finish(t);
      EXPECT_EQ(t.names, c.names) << c.text << " " << piece;
      ASSERT_EQ(t.n, (int64_t)c.rows.size()) << c.text << " " << piece;
      // Codes by first appearance of the expected values.
      for (int v = 0; v < t.nv; v++) {
        std::map<std::string, uint32_t> seen;
        std::vector<uint32_t> want;
        for (auto &row : c.rows) want.push_back(seen.emplace(row[v], seen.size()).first->second);
        EXPECT_EQ(column(t, v), want) << c.text << " " << piece << " column " << v;
        EXPECT_EQ(t.ncat[v], seen.size());
      }
    }
  }
}

TEST(Samples, ColumnsWidenWithTheirCategories) {
  // 300 categories need two bytes a code, 70,000 four; the one-category
  // column stays at one byte.
  std::string text;
  for (int i = 0; i < 70000; i++)
    text += std::to_string(i % 300) + " " + std::to_string(i) + " k\n";
  SampleTable t;
  parse_samples(text, "wide", false, t);
  ASSERT_EQ(t.nv, 3);
  EXPECT_EQ(t.codes[0].width(), 2);
  EXPECT_EQ(t.codes[1].width(), 4);
  EXPECT_EQ(t.codes[2].width(), 1);
  EXPECT_EQ(t.ncat, (std::vector<uint32_t>{300, 70000, 1}));
  for (int64_t i = 0; i < 70000; i += 997) {
    EXPECT_EQ(t.codes[0][i], (uint32_t)(i % 300));
    EXPECT_EQ(t.codes[1][i], (uint32_t)i);
    EXPECT_EQ(t.codes[2][i], 0u);
  }
  EXPECT_EQ(t.code_bytes(), 70000u * (2 + 4 + 1));
}

TEST(Samples, ByteOrderMarkIsNoCategory) {
  // A balanced binary column: H = ln 2 with the mark dropped; kept, the
  // first value would be a third category.
  SampleTable t;
  parse_samples("\xEF\xBB\xBF" "0\n1\n0\n1\n", "mark", false, t);
  SubsetRanks idx;
  idx.init(1, 1);
  CountConfig cfg;
  std::vector<double> h = subset_entropies(t, idx, cfg);
  EXPECT_EQ(t.ncat[0], 2u);
  EXPECT_NEAR(h[1], log(2.0), 1e-15);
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
      {"a,b\n1,\"2\n", false, "line 2: a quoted value is not closed"},
      {"a,b\n1,\"2\"x\n", false, "line 2: text after the closing quote of a value"},
      {"a,\"b\nc\",d\n1,2,3\r\n4\n", false, "line 4 has 1 values, line 1 has 3"},
      {"1,2\r3\r", false, "line 2 has 1 values, line 1 has 2"},
  };
  for (auto &c : cases) {
    SampleTable t;
    EXPECT_EXIT(parse_samples(c.text, "f", c.header, t), testing::ExitedWithCode(2), c.why);
  }
}

TEST(Samples, TheWidthIsToldBeforeTheRest) {
  // The check of the width runs on the first line, before a bad later one.
  auto refuse_three = [](int64_t nv) {
    if (nv == 3) end_run(2);
  };
  SampleTable t;
  EXPECT_EXIT(
      {
        SampleReader r("f", false, refuse_three);
        r.feed("1,2,3\n4\n");
        r.finish(t);
      },
      testing::ExitedWithCode(2), "");
  // A line wider than allowed is refused without keeping its values.
  EXPECT_EXIT(
      {
        SampleReader r("f", false, nullptr, 4);
        r.feed("1,2,3,4,5\n");
        r.finish(t);
      },
      testing::ExitedWithCode(2), "line 1: 5 values, more than 4");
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
  parse_samples(text, "mixed", false, t);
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
    int64_t scratch_budget;
  } configs[] = {
      {0, 0, 1, 0},     // arrays, sorts for the wide ones
      {0, 1000, 3, 0},  // bit sets wherever they fit
      {8, 0, 4, 0},     // nearly all through the sort
      {1 << 22, 32, 16, 0},
      {0, 32, 8, 1},    // room for one worker and no bit sets
  };
  for (auto &c : configs) {
    CountConfig cfg;
    cfg.array_limit = c.array_limit;
    cfg.bitset_cells = c.bitset_cells;
    cfg.threads = c.threads;
    cfg.scratch_budget = c.scratch_budget;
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
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      // Cut before the quoting, counting the escapes: the quotes close.
      {std::string(150, 'a') + " " + std::string(150, 'b'),
       "\"" + std::string(150, 'a') + " " + std::string(49, 'b') + "...\""},
      {std::string(60, '\t'), [] {
         std::string s = "\"";
         for (int i = 0; i < 50; i++) s += "\\x09";
         return s + "...\"";
       }()},
      {std::string(199, 'x') + "\"yz", "\"" + std::string(199, 'x') + "...\""},
      // Not inside a character of several bytes.
      {[] {
         std::string s = "a";
         for (int i = 0; i < 150; i++) s += "\xC3\xA9";
         return s;
       }(),
       [] {
         std::string s = "a";
         for (int i = 0; i < 99; i++) s += "\xC3\xA9";
         return s + "...";
       }()},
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
