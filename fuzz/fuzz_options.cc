// Fuzzes the command-line parsers: the input is the argument list, one
// argument per NUL-separated piece. greedy_htree's table goes through
// parse_tool_options, a table of every kind of option through the strict
// parse_options. Neither may throw. The strict parser must leave every
// variable as it was unless it returns a run, and a run's values must lie
// within their ranges and choices; a missing required option is never a
// run.
#include <limits.h>
#include <math.h>

#include <string>
#include <vector>

#include "apps/greedy_htree/tool_options.h"
#include "base/options.h"
#include "fuzz/harness.h"

namespace {

void tool_options(const std::vector<std::string> &args) {
  ToolOptions o;
  o.rand_seed = 7;
  Options t({"greedy_htree", "", ""});
  declare_tool_options(t, o);
  std::vector<std::string> copy = args;
  std::vector<char *> argv;
  for (auto &a : copy) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  ParseOutcome outcome;
  Status s =
      run_guarded([&] { return parse_tool_options((int)copy.size(), argv.data(), t, outcome); });
  if (s.ok() && outcome == ParseOutcome::run && (o.whgraph_file.empty() || o.htree_file.empty()))
    fault("a run without a required option");
  (void)tool_usage_text(t, "greedy_htree");
}

struct Vars {
  bool flag = false;
  int k = 1;
  int64_t rows = -1;
  uint64_t seed = 0;
  double alpha = 1;
  std::string data = "d", method = "ml";
  bool operator==(const Vars &o) const {
    return flag == o.flag && k == o.k && rows == o.rows && seed == o.seed &&
           (alpha == o.alpha || (alpha != alpha && o.alpha != o.alpha)) && data == o.data &&
           method == o.method;
  }
};

void strict_options(const std::vector<std::string> &args) {
  Vars v;
  Options t({"prog", "--k K", "1"});
  t.flag("flag", &v.flag, "a flag");
  t.integer("k", &v.k, 1, 30, "width").required();
  t.int64("rows", &v.rows, -1, INT64_MAX, "rows").alias("row-count");
  t.uint64("seed", &v.seed, 1000000, "seed");
  t.real("alpha", &v.alpha, 0, 10, "alpha").above();
  t.text("data", &v.data, "data");
  t.choice("method", &v.method, {"ml", "lidstone", "bdeu"}, "method");
  ParseOutcome outcome;
  std::vector<std::string> rest(args.begin() + 1, args.end());
  Status s = run_guarded([&] { return parse_options(rest, t, outcome); });
  if (!s.ok() || outcome != ParseOutcome::run) {
    if (!(v == Vars())) fault("variables set without a run");
    if (!s.ok() && s.error().what.empty()) fault("an error that says nothing");
    return;
  }
  if (!t.given("k")) fault("a run without the required option");
  if (v.k < 1 || v.k > 30 || v.rows < -1 || v.seed > 1000000 || !(v.alpha > 0 && v.alpha <= 10) ||
      v.data.empty() || (v.method != "ml" && v.method != "lidstone" && v.method != "bdeu"))
    fault("a value out of its range");
  (void)usage_text(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> args{"greedy_htree"};
  std::string cur;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += (char)data[i];
    }
  }
  args.push_back(cur);
  tool_options(args);
  strict_options(args);
  return 0;
}
