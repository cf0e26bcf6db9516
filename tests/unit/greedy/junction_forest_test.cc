// The junction forest judges refused hyperedges without running the Graham
// reduction. With cross-checks on, add_hedge runs the reduction as well for
// every offered hyperedge and fails a cross-check where the two disagree on
// the verdict or on the number of leaves taken, and every judgement compares
// each way of finding the core that applies with the general reduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

#include "base/error.h"
#include "greedy/greedy.h"
#include "greedy/junction_forest/junction_forest.h"
#include "run_fixture.h"

namespace {

// Cross-checks on for the scope of the object. A failed one throws an
// InternalError (with cross_check set), which fails the test that met it.
class CrossChecked {
 public:
  CrossChecked() { set_cross_checks(true); }
  ~CrossChecked() { set_cross_checks(false); }
};

class ForestJudgement : public run_fixture::RunTest {
 protected:
  CrossChecked checked_;
};

// Many ties and a few negative weights make many different hyperforests;
// record orders are shuffled so that ties break differently.
TEST_F(ForestJudgement, AgreesWithTheReductionOnGeneratedRuns) {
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
    load(
        nv, shape.k, [&](const IntVec &v) { return weight[v]; }, order);
    ASSERT_TRUE(b().fill_queue().ok());
    ASSERT_TRUE(b().run().ok());
    EXPECT_EQ(b().accepted(), nv - shape.k);
  }
}

// The core of a hypergraph, by the plain reduction: a vertex in one
// hyperedge only is taken out of it, a hyperedge that is empty or lies
// inside another is dropped, until neither applies. Returns the number of
// vertices left. Hyperedges are bit sets of nv bits.
int core_vertices(std::vector<std::vector<uint64_t>> edges, int nv) {
  size_t ne = edges.size(), nw = edges[0].size();
  auto has = [&](size_t e, int v) { return edges[e][v >> 6] >> (v & 63) & 1; };
  std::vector<bool> alive(ne, true);
  std::vector<int> count(nv, 0);
  for (size_t e = 0; e < ne; e++)
    for (int v = 0; v < nv; v++) count[v] += has(e, v);
  std::vector<int> leaves;
  std::vector<size_t> shrunk;
  for (int v = 0; v < nv; v++)
    if (count[v] == 1) leaves.push_back(v);
  for (size_t e = 0; e < ne; e++) shrunk.push_back(e);
  while (!leaves.empty() || !shrunk.empty()) {
    if (!leaves.empty()) {
      int v = leaves.back();
      leaves.pop_back();
      if (count[v] != 1) continue;
      for (size_t e = 0; e < ne; e++)
        if (alive[e] && has(e, v)) {
          edges[e][v >> 6] &= ~(1ull << (v & 63));
          shrunk.push_back(e);
        }
      count[v] = 0;
      continue;
    }
    size_t e = shrunk.back();
    shrunk.pop_back();
    if (!alive[e]) continue;
    bool drop = true;
    for (size_t w = 0; w < nw; w++) drop &= edges[e][w] == 0;
    for (size_t f = 0; f < ne && !drop; f++) {
      if (f == e || !alive[f]) continue;
      bool inside = true;
      for (size_t w = 0; w < nw; w++) inside &= (edges[e][w] & ~edges[f][w]) == 0;
      drop = inside;
    }
    if (!drop) continue;
    alive[e] = false;
    for (int v = 0; v < nv; v++)
      if (has(e, v) && --count[v] == 1) leaves.push_back(v);
  }
  int left = 0;
  for (int v = 0; v < nv; v++) left += count[v] > 0;
  return left;
}

// The forest on its own, on every width of vertex set it handles: random
// hypertrees grown mostly from their own hyperedges (long junction paths,
// several components for a while), and offered hyperedges near them. A
// refused one must take N - (c - 1) - r leaves, with N the vertices in the
// forest or the offered hyperedge, c the components with it, and r the size
// of the core found by the plain reduction above; an accepted one must leave
// an empty core.
TEST(JunctionForestAlone, RefusedHyperedgesTakeTheLeavesOfTheirCore) {
  CrossChecked checked;  // every judgement's kernels against the general reduction
  std::mt19937 rng(2024);
  struct Shape {
    int nv, k;
  };
  for (Shape shape : {Shape{60, 3}, Shape{100, 2}, Shape{150, 3}, Shape{200, 3}, Shape{240, 2},
                      Shape{300, 3}, Shape{140, 4}, Shape{170, 5}, Shape{200, 6}}) {
    const int nv = shape.nv, k = shape.k;
    SCOPED_TRACE("nv=" + std::to_string(nv) + " k=" + std::to_string(k));
    JunctionForest forest;
    forest.reset(nv, k);
    std::vector<std::vector<uint64_t>> nodes;
    std::vector<int> comp(nv, -1);  // vertex -> component, by relabelling
    int ncomp = 0, nin = 0, checked = 0;
    std::set<IntVec> held;
    auto pick = [&](int m) { return (int)(rng() % m); };
    auto offer = [&](IntVec hv, bool attach) {
      std::sort(hv.begin(), hv.end());
      // A hyperedge is offered once: never one the forest holds.
      if (std::adjacent_find(hv.begin(), hv.end()) != hv.end() || held.count(hv)) return;
      Judgement got = forest.judge(hv);
      std::vector<uint64_t> h((nv + 63) / 64, 0);
      for (int v : hv) h[v >> 6] |= 1ull << (v & 63);
      // The plain reduction is slow: while growing, only now and then.
      if (attach && !got.accept && pick(8) != 0) return;
      std::vector<std::vector<uint64_t>> edges = nodes;
      edges.push_back(h);
      int r = core_vertices(edges, nv);
      std::vector<int> touched;
      int fresh = 0;
      for (int v : hv) {
        if (comp[v] < 0)
          fresh++;
        else if (std::find(touched.begin(), touched.end(), comp[v]) == touched.end())
          touched.push_back(comp[v]);
      }
      int n = nin + fresh, c = ncomp - (int)touched.size() + 1;
      std::string name;
      for (int v : hv) name += " " + std::to_string(v);
      ASSERT_EQ(got.accept, r == 0) << "hyperedge" << name << ", core " << r;
      if (!got.accept) {
        ASSERT_EQ(got.leaves, n - (c - 1) - r) << "hyperedge" << name;
      }
      checked++;
      if (!got.accept || !attach) return;
      forest.attach(hv, got);
      nodes.push_back(h);
      held.insert(hv);
      int into = touched.empty() ? ncomp : touched[0];
      for (int &x : comp)
        if (x >= 0 && std::find(touched.begin(), touched.end(), x) != touched.end()) x = into;
      for (int v : hv)
        if (comp[v] < 0) {
          comp[v] = into;
          nin++;
        }
      ncomp = ncomp - (int)touched.size() + 1;
      // Components keep numbers 0..ncomp-1.
      std::vector<int> renumber(nv + 1, -1);
      int next = 0;
      for (int &x : comp)
        if (x >= 0) {
          if (renumber[x] < 0) renumber[x] = next++;
          x = renumber[x];
        }
    };
    // Offers made of the vertices of a few nodes (in one component or
    // several), of the oldest and the newest node (the ends of long paths),
    // or of anything; none is attached.
    auto queries = [&](int count) {
      for (int q = 0; q < count; q++) {
        IntVec hv;
        int n = (int)nodes.size(), few[4] = {pick(n), pick(n), pick(n), pick(n)};
        if (q % 4 == 0) {
          few[0] = few[2] = 0;
          few[1] = few[3] = n - 1;
        }
        for (int i = 0; i <= k; i++)
          hv.push_back(q % 4 == 3 ? pick(nv) : forest.node_verts(few[i % 4])[pick(k + 1)]);
        offer(hv, false);
      }
    };
    // Grow two components from fresh vertices, mostly from the newest node
    // (long junction paths, parts of more than 64 nodes), sometimes with two
    // vertices replaced or from anything (separators of every size, joined
    // components); queries on the way.
    std::vector<int> fresh(nv);
    for (int v = 0; v < nv; v++) fresh[v] = v;
    std::shuffle(fresh.begin(), fresh.end(), rng);
    auto new_vertex = [&]() { return fresh.empty() ? pick(nv) : fresh.back(); };
    for (int tries = 0; (int)nodes.size() < nv - k && tries < 20 * nv; tries++) {
      IntVec hv;
      if (nodes.size() < 2) {
        for (int i = 0; i <= k; i++) hv.push_back(fresh[fresh.size() - 1 - i]);
      } else if (pick(16) == 0) {
        for (int i = 0; i <= k; i++) hv.push_back(pick(nv));
      } else {
        int n = (int)nodes.size();
        int base = pick(4) ? n - 1 - pick(2) : pick(n);
        const int *p = forest.node_verts(base);
        hv.assign(p, p + k + 1);
        hv[pick(k + 1)] = new_vertex();
        if (pick(4) == 0) hv[pick(k + 1)] = pick(nv);
      }
      size_t before = nodes.size();
      offer(hv, true);
      if (nodes.size() > before) {
        for (int v : hv) fresh.erase(std::remove(fresh.begin(), fresh.end(), v), fresh.end());
        if (nodes.size() % 40 == 0) queries(25);
      }
    }
    queries(150);
    EXPECT_GT(checked, 200);
  }
}

// A chain of hyperedges {i, ..., i+k} for i = 0..L-1 and an offered one that
// joins its two ends with k-1 fresh vertices: the fresh ones are the only
// leaves, and every vertex of the chain stays in the core (each is in two
// or more hyperedges, and none lies inside another). Around 64 vertices the
// part no longer fits one word when its vertices are numbered afresh.
TEST(JunctionForestAlone, ChainsOfAboutAWordOfVerticesKeepTheirCore) {
  CrossChecked checked;
  for (int nv : {150, 200})
    for (int k : {2, 3})
      for (int nchain = 62; nchain <= 66; nchain++) {
        const int L = nchain - k;  // hyperedges in the chain
        SCOPED_TRACE("nv=" + std::to_string(nv) + " k=" + std::to_string(k) + " chain of " +
                     std::to_string(nchain) + " vertices");
        JunctionForest forest;
        forest.reset(nv, k);
        std::vector<std::vector<uint64_t>> nodes;
        for (int i = 0; i < L; i++) {
          IntVec hv;
          std::vector<uint64_t> bits((nv + 63) / 64, 0);
          for (int v = i; v <= i + k; v++) {
            hv.push_back(v);
            bits[v >> 6] |= 1ull << (v & 63);
          }
          Judgement j = forest.judge(hv);
          ASSERT_TRUE(j.accept);
          forest.attach(hv, j);
          nodes.push_back(bits);
        }
        IntVec h = {0, nchain - 1};
        for (int f = 0; f < k - 1; f++) h.push_back(nv - 1 - f);
        std::sort(h.begin(), h.end());
        Judgement got = forest.judge(h);
        ASSERT_FALSE(got.accept);
        EXPECT_EQ(got.leaves, k - 1);  // N = nchain + k - 1, c = 1, r = nchain
        std::vector<uint64_t> bits((nv + 63) / 64, 0);
        for (int v : h) bits[v >> 6] |= 1ull << (v & 63);
        nodes.push_back(bits);
        EXPECT_EQ(core_vertices(nodes, nv), nchain);
      }
}

}  // namespace
