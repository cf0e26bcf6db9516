// A fixture for tests that drive the construction on the real run state: it
// writes a complete whgraph file from a weight function, reads it with
// read_whgraph, and sizes the record and the queue as compute() does before
// its loop, so that add_hedge and the coverage update can be called directly.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "greedy_htree/run_state.h"
#include "greedy_htree/tool_options.h"
#include "greedy_htree/whgraph_reader.h"
#include "std/int_vec.h"

namespace run_fixture {

typedef std::function<double(const IntVec &)> WeightFn;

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

class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_debug_ = log_debug;
    saved_seed_ = hseed_file;
    hseed_file = "";
    reset_run_state();
  }
  void TearDown() override {
    drop_file();
    log_debug = saved_debug_;
    hseed_file = saved_seed_;
    reset_run_state();
  }

  // Reads text as a whgraph file, from a file of this test, with the debug
  // line off. Starts from a fresh run state, so one test may load several.
  void load_text(const std::string &text) {
    drop_file();
    reset_run_state();
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    std::string base = std::string("run_fixture_") + t->test_suite_name() + "_" + t->name() +
                       "_" + std::to_string(getpid()) + ".whgraph";
    for (char &c : base)
      if (c == '/') c = '_';  // parameterised test names
    path_ = testing::TempDir() + base;
    FILE *f = fopen(path_.c_str(), "w");
    ASSERT_NE(f, nullptr) << path_;
    fputs(text.c_str(), f);
    fclose(f);
    bool debug = log_debug;
    log_debug = false;
    read_whgraph(path_);
    log_debug = debug;
  }

  // A complete file for nv and k, the records in the given order (all
  // subsets by size when empty), each weighted by weight.
  void load(int nv_, int k_, const WeightFn &weight, std::vector<IntVec> order = {}) {
    if (order.empty()) order = all_subsets(nv_, k_);
    std::string text = std::to_string(nv_) + " " + std::to_string(order.size()) + " " +
                       std::to_string(k_) + "\n";
    char buf[64];
    for (const IntVec &v : order) {
      text += std::to_string(v.size());
      for (int x : v) text += " " + std::to_string(x);
      snprintf(buf, sizeof buf, " %.17g\n", weight(v));
      text += buf;
    }
    load_text(text);
  }

  // What compute() sets up before the seed and the loop, without filling
  // the queue: the tests push what they need.
  void prepare() {
    incid_maxh.assign(nv, IntSet());
    junction_forest.reset(nv, k);
    pq.allocate(nh);
  }

  // The hyperedge index of a vertex list (ascending).
  static int idx(const IntVec &v) {
    int i = invhedges.find(v);
    EXPECT_NE(i, -1) << "no hyperedge " << text(v);
    return i;
  }

 private:
  void drop_file() {
    if (!path_.empty()) remove(path_.c_str());
    path_.clear();
  }

  std::string path_;
  bool saved_debug_ = true;
  std::string saved_seed_;
};

}  // namespace run_fixture
