// Counting the records of a complete whgraph file, C(nv,0) + ... + C(nv,k+1),
// the ranks that number those vertex subsets in the canonical order, and
// the paged arrays of the hyperedge store. Expected counts come from a
// binomial sum computed here on its own, in 128-bit integers, and the
// canonical order from sorting every bit mask.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "hypertree/hedge_store.h"
#include "hypertree/subset_ranks.h"

namespace {

// C(n, 0) + ... + C(n, m), or INT64_MAX once it passes INT_MAX.
int64_t binomial_sum(int64_t n, int64_t m) {
  __int128 c = 1, sum = 1;
  for (int64_t j = 1; j <= m && j <= n; j++) {
    c = c * (n - j + 1) / j;
    sum += c;
    if (sum > INT_MAX) return INT64_MAX;
  }
  return (int64_t)sum;
}

// The record counts of complete files, C(nv,0) + ... + C(nv,k+1), worked
// out by hand for small inputs and against the binomial sum for inputs
// whose products nv (nv-1) ... (nv-k) and (k+1)! fit in an int.
TEST(SubsetCount, RecordCountsOfCompleteFiles) {
  struct Case {
    int nv, k, count;
  } stated[] = {{3, 1, 7}, {4, 2, 15}, {2, 2, 4}, {1, 1, 2}, {2, 5, 4}, {12, 11, 4096}};
  for (const Case &c : stated)
    EXPECT_EQ(subset_count(c.nv, c.k + 1), c.count) << "nv " << c.nv << ", k " << c.k;
  struct Pair {
    int nv, k;
  } more[] = {{5, 1}, {10, 3}, {20, 5}, {100, 2}, {1000, 1}, {1290, 2}, {216, 3}, {12, 5}};
  for (const Pair &c : more)
    EXPECT_EQ(subset_count(c.nv, c.k + 1), binomial_sum(c.nv, c.k + 1))
        << "nv " << c.nv << ", k " << c.k;
}

TEST(SubsetCount, EqualsTheSumOrMinusOneBeyondInt) {
  struct Pair {
    int nv, k;
  } cases[] = {
      {1, 1},           {3, 1},
      {4, 2},           {2, 2},
      {2, 5},           {5, 10},
      {12, 11},         {216, 3},
      {217, 3},         {1000, 3},
      {2000, 3},        {40, 11},
      {100, 20},        {30, 29},
      {31, 29},         {31, 30},
      {33, 30},         {65535, 1},
      {65536, 1},       {46341, 1},
      {INT_MAX, 1},     {INT_MAX, INT_MAX - 1},
      {1, INT_MAX - 1},
  };
  for (const Pair &c : cases) {
    int64_t want = binomial_sum(c.nv, (int64_t)c.k + 1);
    EXPECT_EQ(subset_count(c.nv, c.k + 1), want == INT64_MAX ? -1 : want)
        << "nv " << c.nv << ", k " << c.k;
  }
}

// Boundaries worked out by hand: all subsets of 31 vertices but the full
// one number 2^31 - 1 = INT_MAX, and with the full one 2^31; for k = 1,
// 1 + n + n(n-1)/2 is 2147450881 for n = 65535 and 2147516417 for 65536.
TEST(SubsetCount, HandWorkedBoundaries) {
  EXPECT_EQ(subset_count(31, 30), INT_MAX);
  EXPECT_EQ(subset_count(31, 31), -1);
  EXPECT_EQ(subset_count(30, 30), 1073741824);
  EXPECT_EQ(subset_count(65535, 2), 2147450881);
  EXPECT_EQ(subset_count(65536, 2), -1);
  // C(217,0..4) = 1 + 217 + 23436 + 1679580 + 89857530: the product
  // 217 * 216 * 215 * 214 passes INT_MAX, the count does not.
  EXPECT_EQ(subset_count(217, 4), 91560764);
}

// Every subset of 0..nv-1 with at most m vertices, smaller sizes first.
void all_subsets(int nv, int m, std::vector<IntVec> &out) {
  for (int size = 0; size <= m && size <= nv; size++) {
    IntVec v(size);
    for (int i = 0; i < size; i++) v[i] = i;
    for (;;) {
      out.push_back(v);
      int i = size - 1;
      while (i >= 0 && v[i] == nv - size + i) i--;
      if (i < 0) break;
      v[i]++;
      for (int j = i + 1; j < size; j++) v[j] = v[j - 1] + 1;
    }
  }
}

// Ranks are a bijection between the subsets and 0..count-1, smaller subsets
// ranking below larger ones, and unrank and size_of invert rank.
TEST(SubsetRanks, RankIsABijectionOntoTheRecordCount) {
  struct Pair {
    int nv, k;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {2, 2}, {4, 2}, {5, 5}, {6, 2}, {7, 3}, {9, 4}, {30, 3}};
  for (const Pair &c : cases) {
    SCOPED_TRACE(::testing::Message() << "nv " << c.nv << ", k " << c.k);
    SubsetRanks r;
    r.init(c.nv, c.k + 1);
    std::vector<IntVec> subsets;
    all_subsets(c.nv, c.k + 1, subsets);
    ASSERT_EQ((int64_t)subsets.size(), binomial_sum(c.nv, c.k + 1));

    std::vector<bool> seen(subsets.size(), false);
    std::vector<int> lowest(c.k + 2, INT_MAX), highest(c.k + 2, -1);  // by size
    IntVec back;
    for (const IntVec &s : subsets) {
      int rank = r.rank(s);
      ASSERT_GE(rank, 0);
      ASSERT_LT(rank, (int)subsets.size());
      ASSERT_FALSE(seen[rank]) << "rank " << rank << " given twice";
      seen[rank] = true;
      r.unrank(rank, back);
      ASSERT_EQ(back, s);
      ASSERT_EQ(r.size_of(rank), (int)s.size());
      lowest[s.size()] = std::min(lowest[s.size()], rank);
      highest[s.size()] = std::max(highest[s.size()], rank);
    }
    for (int m = 1; m <= c.k + 1 && m <= c.nv; m++)
      EXPECT_LT(highest[m - 1], lowest[m]) << "size " << m;
    EXPECT_EQ(r.rank(IntVec()), 0);
  }
}

// Past its first pages a PagedArray cuts pages from large blocks: every
// element reads back what was written, on both sides of that change and
// across block ends, pages never written read as the fill value, and a
// moved array keeps its contents.
TEST(PagedArray, ReadsBackAcrossSeparatePagesAndBlocks) {
  const int n = 10 << 20;  // 40 MB of 4-byte elements: past the separate pages
  PagedArray<uint32_t, 14> a(7);
  auto value = [](int i) { return (uint32_t)i * 2654435761u; };
  for (int i = 0; i < n; i += 3) a.set(i, value(i));
  a.set(n + (64 << 14), 1);  // a page far beyond the others
  for (int i = 0; i < n; i++) ASSERT_EQ(a.get(i), i % 3 == 0 ? value(i) : 7u) << "element " << i;
  EXPECT_EQ(a.get(n + (1 << 14)), 7u);  // its page was never written
  PagedArray<uint32_t, 14> b(std::move(a));
  for (int i = 0; i < n; i += 997) ASSERT_EQ(b[i], i % 3 == 0 ? value(i) : 7u);
  EXPECT_EQ(b[n + (64 << 14)], 1u);
}

// Writes spread thinly over the whole index range, as a header that claims
// far more records than the file holds can bring: the pages allocated stay
// within the allowance for what was written (the rest is kept aside), every
// element still reads back, and after settle() every page is there.
TEST(PagedArray, MemoryFollowsWhatWasWrittenNotTheLargestIndex) {
  PagedArray<double, 10> a(-1.0);
  const int n = 5000;
  auto index = [](int i) { return (int)((uint64_t)i * 2654435761u % 2147450881u); };
  for (int i = 0; i < n; i++) a.set(index(i), i);
  // 4 MB and 16 doubles a write, against a page of 8 kB for every write.
  EXPECT_LE(a.allocated_bytes(), ((size_t)4 << 20) + (size_t)n * 16 * sizeof(double));
  for (int i = 0; i < n; i++) ASSERT_EQ(a.get(index(i)), i) << "write " << i;
  EXPECT_EQ(a.get(index(n)), -1.0);
  a.set(index(7), 0.5);  // written again while aside
  EXPECT_EQ(a.get(index(7)), 0.5);
  PagedArray<double, 10> b(std::move(a));
  b.settle();
  for (int i = 0; i < n; i++) ASSERT_EQ(b[index(i)], i == 7 ? 0.5 : i) << "write " << i;
  EXPECT_EQ(b.get(index(n)), -1.0);
}

// Writes in index order take pages as they come: nothing is kept aside, so
// operator[] reads every element without settle().
TEST(PagedArray, WritesInOrderNeedNoSettling) {
  PagedArray<int, 10> a(-1);
  const int n = 3 << 20;  // 12 MB of elements, past the first 4 MB
  for (int i = 0; i < n; i++) a.set(i, i ^ 5);
  for (int i = 0; i < n; i += 101) ASSERT_EQ(a[i], i ^ 5);
  EXPECT_LE(a.allocated_bytes(), (size_t)n * sizeof(int) + ((size_t)1 << 20));
}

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
      {3, 2, 7},         {3, 9, 8},    {10, 3, 1 + 10 + 45 + 120},
      {30, 30, 1 << 30}, {31, 31, -1}, {65535, 2, 1 + 65535 + 65535LL * 65534 / 2},
      {65536, 2, -1},    {1, 2, 2},
  };
  for (auto &c : cases) EXPECT_EQ(subset_count(c.nv, c.m), c.want) << c.nv << " " << c.m;
}

}  // namespace
