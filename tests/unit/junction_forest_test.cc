// The junction forest judges refused hyperedges without running the Graham
// reduction. These runs make add_hedge run the reduction as well for every
// offered hyperedge and fail a check where the two disagree on the verdict
// or on the number of leaves taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "greedy_htree/greedy.h"
#include "run_fixture.h"

namespace {

class JunctionForest : public run_fixture::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    verify_forest_judgement = true;
    log_debug = false;
  }
  void TearDown() override {
    verify_forest_judgement = false;
    RunTest::TearDown();
  }
};

// Many ties and a few negative weights make many different hyperforests;
// record orders are shuffled so that ties break differently.
TEST_F(JunctionForest, AgreesWithTheReductionOnGeneratedRuns) {
  std::mt19937 rng(12345);
  struct Shape {
    int k, max_nv;
  };
  const Shape shapes[] = {{1, 40}, {2, 13}, {3, 11}, {4, 10}};
  for (int run = 0; run < 160; run++) {
    const Shape &shape = shapes[run % 4];
    int nv = shape.k + 1 + (int)(rng() % (shape.max_nv - shape.k));
    std::vector<IntVec> order = run_fixture::all_subsets(nv, shape.k);
    std::shuffle(order.begin(), order.end(), rng);
    std::uniform_int_distribution<int> small(0, 3);
    std::vector<double> table;
    for (size_t i = 0; i < order.size(); i++) table.push_back(small(rng) - (rng() % 7 == 0));
    std::map<IntVec, double> weight;
    for (size_t i = 0; i < order.size(); i++) weight[order[i]] = table[i];
    SCOPED_TRACE("run " + std::to_string(run) + ": nv=" + std::to_string(nv) +
                 " k=" + std::to_string(shape.k));
    load(nv, shape.k, [&](const IntVec &v) { return weight[v]; }, order);
    compute();
    EXPECT_EQ(nkh, nv - shape.k);
  }
}

}  // namespace
