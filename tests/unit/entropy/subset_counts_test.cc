// Counts of a table counted in pieces: blocks of rows added, or blocks of
// subsets, give the counts of a plain recount and the very entropies and
// statistics that subset_statistics computes on the whole table.
#include "entropy/subset_counts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "entropy/entropy.h"
#include "formats/samples.h"
#include "hypertree/subset_ranks.h"

namespace {

// Columns of 2, 3, 5, 3000 and 2 categories (the one of 3000 counted by a
// sort in subsets of four columns), the last depending on the first.
SampleTable table(int64_t n) {
  std::string text;
  uint64_t x = 99;
  const int ncat[] = {2, 3, 5, 3000, 2};
  for (int64_t i = 0; i < n; i++) {
    int first = 0;
    for (int v = 0; v < 5; v++) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      int value = (int)((x >> 33) % ncat[v]);
      if (v == 0) first = value;
      if (v == 4 && (x >> 62) != 0) value = first;
      text += std::to_string(value) + (v < 4 ? " " : "\n");
    }
  }
  SampleTable t;
  EXPECT_TRUE(parse_samples(text, "t", false, t).ok());
  return t;
}

// Rows lo to hi of t, coded as t codes them (all its categories).
SampleTable rows(const SampleTable &t, int64_t lo, int64_t hi) {
  SampleTable b;
  b.nv = t.nv;
  b.n = hi - lo;
  b.ncat = t.ncat;
  b.codes.resize(t.nv);
  for (int v = 0; v < t.nv; v++)
    for (int64_t i = lo; i < hi; i++) b.codes[v].push(t.codes[v][i]);
  return b;
}

TEST(SubsetCounts, RowBlocksAddUpToARecount) {
  const SampleTable t = table(3000);
  SubsetRanks idx;
  idx.init(t.nv, 3);
  SubsetCounts total;
  const int64_t cuts[] = {0, 1, 1000, 1001, 3000};
  for (int b = 0; b < 4; b++) {
    SubsetCounts c;
    ASSERT_TRUE(count_subsets(rows(t, cuts[b], cuts[b + 1]), idx, SubsetBlock(), 2, c).ok());
    if (b == 0)
      total = c;
    else
      ASSERT_TRUE(add_subset_counts(total, c, total).ok());
  }
  ASSERT_EQ((int)total.ranks.size(), idx.count() - 1);
  std::vector<int> vs(3);
  for (size_t j = 0; j < total.ranks.size(); j++) {
    ASSERT_EQ(total.ranks[j], (int)j + 1);
    const int s = idx.unrank(total.ranks[j], vs.data());
    std::map<uint64_t, uint64_t> want;  // key: the codes in mixed radix
    for (int64_t i = 0; i < t.n; i++) {
      uint64_t key = 0;
      for (int a = 0; a < s; a++) key = key * t.ncat[vs[a]] + t.codes[vs[a]][i];
      want[key]++;
    }
    std::map<uint64_t, uint64_t> got;
    for (int64_t i = total.offsets[j]; i < total.offsets[j + 1]; i++) {
      if (i > total.offsets[j]) {
        ASSERT_LT(total.keys[i - 1], total.keys[i]);
      }
      got[total.keys[i]] = total.counts[i];
    }
    EXPECT_EQ(got, want) << "rank " << total.ranks[j];
  }
}

TEST(SubsetCounts, StatisticsAreThoseOfTheWholeTable) {
  // Long enough that the bit sets are counted in more than one block of
  // rows, in each of the two blocks added too.
  const SampleTable t = table(20000);
  for (int k : {1, 2, 4}) {
    SubsetRanks idx;
    idx.init(t.nv, k + 1);
    CountConfig cfg;
    cfg.statistics = {{CellStatistic::bdeu_marginal, 2.5}, {CellStatistic::lidstone_entropy, 0.5}};
    const SubsetStatistics whole = subset_statistics(t, idx, cfg);
    // By rows: two blocks added.
    SubsetCounts a, b;
    ASSERT_TRUE(count_subsets(rows(t, 0, 9000), idx, SubsetBlock(), 1, a).ok());
    ASSERT_TRUE(count_subsets(rows(t, 9000, 20000), idx, SubsetBlock(), 3, b).ok());
    ASSERT_TRUE(add_subset_counts(a, b, a).ok());
    // By subsets: the prefixes in three blocks, the small subsets with the first.
    const int64_t np = subset_prefixes(idx);
    std::vector<SubsetCounts> blocks(3);
    for (int i = 0; i < 3; i++) {
      SubsetBlock blk;
      blk.first = np * i / 3;
      blk.last = np * (i + 1) / 3;
      blk.small = i == 0;
      ASSERT_TRUE(count_subsets(t, idx, blk, 2, blocks[i]).ok());
    }
    blocks.push_back(a);
    int covered = 0;
    for (size_t i = 0; i < blocks.size(); i++) {
      std::vector<double> h;
      std::vector<std::vector<double>> extra;
      subset_count_statistics(blocks[i], idx, t.n, t.ncat, cfg.statistics, h, extra);
      for (size_t j = 0; j < h.size(); j++) {
        const int r = blocks[i].ranks[j];
        // The same doubles, bit for bit.
        EXPECT_EQ(h[j], whole.h[r]) << "k " << k << " rank " << r;
        EXPECT_EQ(extra[0][j], whole.extra[0][r]) << "k " << k << " rank " << r;
        EXPECT_EQ(extra[1][j], whole.extra[1][r]) << "k " << k << " rank " << r;
        if (i < 3) covered++;
      }
    }
    EXPECT_EQ(covered, idx.count() - 1) << "k " << k;
  }
}

TEST(SubsetCounts, Errors) {
  SampleTable t = table(10);
  SubsetRanks idx;
  idx.init(t.nv, 3);
  SubsetCounts c, d;
  ASSERT_TRUE(count_subsets(t, idx, SubsetBlock(), 1, c).ok());
  SubsetBlock first;
  first.last = 1;
  ASSERT_TRUE(count_subsets(t, idx, first, 1, d).ok());
  EXPECT_FALSE(add_subset_counts(c, d, c).ok());  // of different subsets
  // Three columns of 2^22 categories: more than 2^63 cells.
  for (int v = 0; v < 3; v++) t.ncat[v] = 1u << 22;
  Status s = count_subsets(t, idx, SubsetBlock(), 1, c);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(error_text(s.error()).find("2^63"), std::string::npos);
}

}  // namespace
