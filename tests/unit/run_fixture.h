// A fixture for tests that drive the greedy construction step by step: it
// writes a whgraph text (given, or a complete file from a weight function),
// reads it with read_whgraph into a Whgraph, and puts a GreedyBuilder on it,
// so that add_hedge and the coverage update can be called directly.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/int_vec.h"
#include "formats/whgraph_file.h"
#include "greedy/greedy.h"
#include "hypertree/whgraph.h"

namespace run_fixture {

typedef std::function<double(const IntVec &)> WeightFn;

// The example file of the documentation: nv = 3, k = 1, seven records.
inline const char kThreeExample[] =
    "3 7 1\n"
    "0 0.0\n"
    "1 0 1.5\n"
    "1 1 2.0\n"
    "1 2 0.5\n"
    "2 0 1 3.0\n"
    "2 2 0 1.0\n"
    "2 1 2 2.5\n";

// Every vertex subset of 0..nv-1 with at most k+1 vertices: by size, and
// within a size in ascending lexicographic order. This is the record order a
// test gets unless it chooses another.
inline std::vector<IntVec> all_subsets(int nv, int k) {
  std::vector<IntVec> out;
  IntVec cur;
  std::function<void(int, int)> grow = [&](int from, int left) {
    if (left == 0) {
      out.push_back(cur);
      return;
    }
    for (int v = from; v < nv; v++) {
      cur.push_back(v);
      grow(v + 1, left - 1);
      cur.pop_back();
    }
  };
  for (int m = 0; m <= k + 1 && m <= nv; m++) grow(0, m);
  return out;
}

// A vertex list as the tool prints it, for failure messages.
inline std::string text(const IntVec &v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// A weight by number of vertices: singletons, pairs, triples, ...
inline WeightFn by_size(std::vector<double> w) {
  return [w](const IntVec &v) { return v.size() < w.size() ? w[v.size()] : 0.0; };
}

// A complete whgraph text for nv and k, the records in the given order (all
// subsets by size when empty), each weighted by weight in "%.17g".
inline std::string whgraph_text(int nv, int k, const WeightFn &weight,
                                std::vector<IntVec> order = {}) {
  if (order.empty()) order = all_subsets(nv, k);
  std::string text =
      std::to_string(nv) + " " + std::to_string(order.size()) + " " + std::to_string(k) + "\n";
  char buf[64];
  for (const IntVec &v : order) {
    text += std::to_string(v.size());
    for (int x : v) text += " " + std::to_string(x);
    snprintf(buf, sizeof buf, " %.17g\n", weight(v));
    text += buf;
  }
  return text;
}

// The accumulated weight of a maximal hyperedge as the documented sum
// forms it, from the weights of the subsets of 2 or more vertices: over the
// subsets that extend sub by the elements of hv from position i on, those
// with hv[i] (a) and those without (b), added as b + (0 + a).
inline double tree_order_sum(const WeightFn &weight, const IntVec &hv, size_t i = 0,
                             IntVec sub = {}) {
  if (i == hv.size()) return sub.size() < 2 ? 0 : weight(sub);
  IntVec with = sub;
  with.push_back(hv[i]);
  double a = 0 + tree_order_sum(weight, hv, i + 1, with);
  double b = tree_order_sum(weight, hv, i + 1, sub);
  return b + a;
}

// A file of the running test's own in the test temporary directory, removed
// when the object goes.
class TestFile {
 public:
  explicit TestFile(const std::string &suffix) {
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    std::string base = std::string("run_fixture_") + t->test_suite_name() + "_" + t->name() + "_" +
                       std::to_string(getpid()) + suffix;
    for (char &c : base)
      if (c == '/') c = '_';  // parameterised test names
    path_ = testing::TempDir() + base;
  }
  ~TestFile() { remove(path_.c_str()); }
  const std::string &write(const std::string &text) {
    FILE *f = fopen(path_.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path_;
    if (f) {
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
    }
    return path_;
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// Reads text as a whgraph file into g.
inline Status read_whgraph_text(const std::string &text, Whgraph &g) {
  TestFile file(".whgraph");
  return read_whgraph(file.write(text), g);
}

class RunTest : public testing::Test {
 protected:
  // Reads text as a whgraph file into a fresh Whgraph and puts a fresh
  // builder on it, so one test may load several.
  void load_text(const std::string &text) {
    b_.reset();
    g_.reset(new Whgraph);
    Status s = read_whgraph_text(text, *g_);
    ASSERT_TRUE(s.ok()) << s.error().what;
    b_.reset(new GreedyBuilder(*g_));
  }

  // A complete file for nv and k, the records in the given order (all
  // subsets by size when empty), each weighted by weight.
  void load(int nv, int k, const WeightFn &weight, std::vector<IntVec> order = {}) {
    load_text(whgraph_text(nv, k, weight, std::move(order)));
  }

  // What the run sets up before the seed and the loop (fill_queue), with
  // the queue emptied again: the tests push what they need.
  void prepare() {
    Status s = b().fill_queue();
    ASSERT_TRUE(s.ok()) << s.error().what;
    b().queue().allocate(g().nh);
  }

  Whgraph &g() { return *g_; }
  GreedyBuilder &b() { return *b_; }

  // The hyperedge index of a vertex list (ascending).
  int idx(const IntVec &v) {
    int i = g().find(v);
    EXPECT_NE(i, -1) << "no hyperedge " << text(v);
    return i;
  }

 private:
  std::unique_ptr<Whgraph> g_;
  std::unique_ptr<GreedyBuilder> b_;
};

}  // namespace run_fixture
