// The pieces of the wide search: the table of pair scores against the
// scores counted when asked (on the rows of a split and on all rows, the
// same doubles whatever the threads; seven columns, so that pairs are
// counted four at a time and one by one), and the spanning forest against a
// tree worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/samples.h"
#include "learn/subset_scores.h"
#include "learn/wide.h"

namespace {

SampleTable table_of(int64_t n) {
  std::string text = "a,b,c,d,e,f,g\n";
  uint64_t x = 11;
  auto next = [&](int m) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return (int)((x >> 33) % (uint64_t)m);
  };
  for (int64_t i = 0; i < n; i++) {
    int a = next(3), b = next(4) ? a : next(3), c = next(5), d = next(2) ? c % 2 : next(2);
    int e = next(3) ? (a + c) % 4 : next(4), f = next(2), g = next(3) ? d : f;
    for (int x : {a, b, c, d, e, f}) text += std::to_string(x) + ",";
    text += std::to_string(g) + "\n";
  }
  SampleTable t;
  EXPECT_TRUE(parse_samples(text, "t", true, t).ok());
  return t;
}

}  // namespace

TEST(Wide, PairTableIsTheScoresCountedWhenAsked) {
  SampleTable t = table_of(500);
  RowSet first, second;
  for (uint32_t i = 0; i < 500; i++) (i % 5 == 2 ? second : first).push_back(i);
  std::vector<ScoreForm> forms(3);
  forms[0].smoothing = ScoreForm::lidstone;
  forms[1].kind = ScoreForm::bic;
  forms[2].kind = ScoreForm::bdeu;
  SubsetScores part(t, first, forms), all(t, RowSet(), forms);
  for (int threads : {1, 3}) {
    PairTable pt;
    ASSERT_TRUE(pair_table(t, first, second, forms, threads, pt).ok());
    for (int w = 0; w < 3; w++)
      for (int a = 0; a < t.nv; a++) {
        EXPECT_EQ(pt.f(0, w, IntVec{a}), part.f(w, IntVec{a}));
        EXPECT_EQ(pt.f(1, w, IntVec{a}), all.f(w, IntVec{a}));
        for (int b = a + 1; b < t.nv; b++) {
          EXPECT_EQ(pt.f(0, w, IntVec{a, b}), part.f(w, IntVec{a, b})) << a << b;
          EXPECT_EQ(pt.f(1, w, IntVec{a, b}), all.f(w, IntVec{a, b})) << a << b;
        }
      }
  }
}

TEST(Wide, SpanningForestOfHandWeights) {
  // Five vertices: the heaviest tree is 0-1 (5), 1-2 (4), 3-4 (3) and 2-3
  // (-1, the best link between {0,1,2} and {3,4}); the forest of positive
  // gains drops 2-3.
  auto gain = [](int a, int b) {
    const int id = a * 10 + b;
    switch (id) {
      case 1: return 5.0;
      case 12: return 4.0;
      case 34: return 3.0;
      case 23: return -1.0;
      case 2: return 2.0;  // 0-2: on the cycle 0-1-2, lighter than both
      default: return -2.0;
    }
  };
  const std::vector<IntVec> tree = spanning_forest(5, gain, false, 0);
  EXPECT_EQ(tree, (std::vector<IntVec>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
  const std::vector<IntVec> forest = spanning_forest(5, gain, true, 0);
  EXPECT_EQ(forest, (std::vector<IntVec>{{0, 1}, {1, 2}, {3, 4}}));
}
