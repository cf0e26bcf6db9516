// The command line: OptProcess over the tool's seven options (registered at
// start-up by the run state), and the GetOpt collector underneath it.
//
// OptProcess writes the global option variables and may end the process, so
// every case that ends the run is an EXPECT_EXIT, and the fixture puts the
// variables back to their start-up values after the cases that return.
#include "std/options.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "greedy_htree/tool_options.h"

namespace {

// A writable argv, as getopt_long needs (it permutes the pointers).
class Args {
 public:
  Args(const std::vector<const char *> &args, const char *prog = "PROG") {
    strings_.emplace_back(prog);
    for (const char *a : args) strings_.emplace_back(a);
    for (std::string &s : strings_) ptrs_.push_back(&s[0]);
    ptrs_.push_back(nullptr);
  }
  int argc() const { return (int)strings_.size(); }
  char **argv() { return ptrs_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char *> ptrs_;
};

void process(const std::vector<const char *> &args, const char *prog = "PROG") {
  Args a(args, prog);
  OptProcess(a.argc(), a.argv());
}

struct OptionValues {
  int rand_seed;
  bool log_debug, log_verbose;
  string comment, whgraph_file, htree_file, hseed_file;

  static OptionValues current() {
    return {::rand_seed,    ::log_debug,  ::log_verbose, ::comment,
            ::whgraph_file, ::htree_file, ::hseed_file};
  }
  void restore() const {
    ::rand_seed = rand_seed;
    ::log_debug = log_debug;
    ::log_verbose = log_verbose;
    ::comment = comment;
    ::whgraph_file = whgraph_file;
    ::htree_file = htree_file;
    ::hseed_file = hseed_file;
  }
};

class OptProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = OptionValues::current(); }
  void TearDown() override { saved_.restore(); }
  int default_seed() const { return saved_.rand_seed; }
  OptionValues saved_;
};
using OptProcessDeathTest = OptProcessTest;

// The usage text for the registered options with their start-up values.
std::string usage_text(const std::string &prog, int seed) {
  return "usage: " + prog + "\n" +
         "  debug               : debugging on/off [true]\n"
         "  verbose             : verbose on/off [false]\n"
         "  rand_seed     <int> : number to call srand with [" +
         std::to_string(seed) + "]\n" +
         "  comment       <str> : a description of this run []\n"
         " *whgraph       <str> : weighted hypergraph (input)\n"
         " *htree         <str> : hypertree in format of whgraph (output)\n"
         "  hseed         <str> : hyperforest seed (input) []\n";
}

std::string read_file(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  int c;
  while ((c = fgetc(f)) != EOF) s += (char)c;
  fclose(f);
  return s;
}

TEST_F(OptProcessTest, StartUpDefaults) {
  EXPECT_TRUE(log_debug);
  EXPECT_FALSE(log_verbose);
  EXPECT_EQ(comment, "");
  EXPECT_EQ(whgraph_file, "");
  EXPECT_EQ(htree_file, "");
  EXPECT_EQ(hseed_file, "");
  // The seed is the clock at start-up, so it is no later than now.
  time_t now = time(nullptr);
  EXPECT_LE(rand_seed, now);
  EXPECT_GT(rand_seed, now - 24 * 3600);
}

TEST_F(OptProcessTest, RegistriesHoldTheOptionsByType) {
  std::vector<string> names;
  for (auto &o : bool_opts()) names.push_back(o.name);
  for (auto &o : int_opts()) names.push_back(o.name);
  for (auto &o : string_opts()) names.push_back(o.name + (o.required ? "*" : ""));
  EXPECT_EQ(names, (std::vector<string>{"debug", "verbose", "rand_seed", "comment", "whgraph*",
                                        "htree*", "hseed"}));
  EXPECT_EQ(bool_opts()[0].var, &log_debug);
  EXPECT_EQ(int_opts()[0].var, &rand_seed);
  EXPECT_EQ(string_opts()[3].var, &hseed_file);
}

// Command lines that let the run go on, and the option values they leave
// (an empty seed stands for the start-up seed).
struct ReturnCase {
  const char *what;
  std::vector<const char *> args;
  const char *whgraph, *htree, *hseed, *comment;
  bool debug, verbose;
  std::optional<int> seed;
};

TEST_F(OptProcessTest, CommandLinesThatReturn) {
  const std::nullopt_t start = std::nullopt;
  // clang-format off
  const ReturnCase cases[] = {
      {"required only", {"--whgraph", "g", "--htree", "t"},
       "g", "t", "", "", true, false, start},
      {"values joined with =", {"--whgraph=g", "--htree=t"},
       "g", "t", "", "", true, false, start},
      {"later occurrence wins", {"--whgraph", "a", "--whgraph", "b", "--htree", "t"},
       "b", "t", "", "", true, false, start},
      {"unique abbreviations", {"--wh", "g", "--ht", "t", "--hs", "s", "--nod", "--verb"},
       "g", "t", "s", "", false, true, start},
      {"empty hseed is not given", {"--whgraph", "g", "--htree", "t", "--hseed="},
       "g", "t", "", "", true, false, start},
      {"hseed and comment",
       {"--hseed", "s", "--whgraph", "g", "--comment", "two words", "--htree", "t"},
       "g", "t", "s", "two words", true, false, start},
      {"nodebug", {"--nodebug", "--whgraph", "g", "--htree", "t"},
       "g", "t", "", "", false, false, start},
      {"debug", {"--debug", "--whgraph", "g", "--htree", "t"},
       "g", "t", "", "", true, false, start},
      {"verbose", {"--whgraph", "g", "--htree", "t", "--verbose"},
       "g", "t", "", "", true, true, start},
      {"noverbose", {"--whgraph", "g", "--htree", "t", "--noverbose"},
       "g", "t", "", "", true, false, start},
      {"seed 12abc reads 12", {"--rand_seed", "12abc", "--whgraph", "g", "--htree", "t"},
       "g", "t", "", "", true, false, 12},
      {"seed value may start with -", {"--rand_seed", "-5", "--whgraph", "g", "--htree", "t"},
       "g", "t", "", "", true, false, -5},
      {"seed joined", {"--rand_seed=-5", "--whgraph", "g", "--htree", "t"},
       "g", "t", "", "", true, false, -5},
      {"seed after blanks and sign", {"--rand_seed", "  +3", "--whgraph", "g", "--htree", "t"},
       "g", "t", "", "", true, false, 3},
      {"empty seed keeps the default", {"--rand_seed=", "--whgraph", "g", "--htree", "t"},
       "g", "t", "", "", true, false, start},
      {"file names may be -", {"--whgraph", "-", "--htree", "-"},
       "-", "-", "", "", true, false, start},
      {"stray arguments are ignored", {"stray", "--whgraph", "g", "x", "--htree", "t", "y"},
       "g", "t", "", "", true, false, start},
      {"nothing after -- is scanned",
       {"--whgraph", "g", "--htree", "t", "--", "--nodebug", "--bogus"},
       "g", "t", "", "", true, false, start},
  };
  // clang-format on
  for (const ReturnCase &c : cases) {
    saved_.restore();
    process(c.args);

    SCOPED_TRACE(c.what);
    EXPECT_EQ(whgraph_file, c.whgraph);
    EXPECT_EQ(htree_file, c.htree);
    EXPECT_EQ(hseed_file, c.hseed);
    EXPECT_EQ(comment, c.comment);
    EXPECT_EQ(log_debug, c.debug);
    EXPECT_EQ(log_verbose, c.verbose);
    EXPECT_EQ(rand_seed, c.seed.value_or(default_seed()));
  }
}

// Optional options that are not given (or given empty) keep whatever value
// their variable holds when parsing begins.
TEST_F(OptProcessTest, OptionalOptionsKeepTheirCurrentValue) {
  log_debug = false;
  log_verbose = true;
  rand_seed = 77;
  comment = "c";
  hseed_file = "pre";
  process({"--whgraph", "g", "--htree", "t", "--hseed=", "--rand_seed="});
  EXPECT_FALSE(log_debug);
  EXPECT_TRUE(log_verbose);
  EXPECT_EQ(rand_seed, 77);
  EXPECT_EQ(comment, "c");
  EXPECT_EQ(hseed_file, "pre");
}

// A required option gets no fallback: a value held before parsing does not count.
TEST_F(OptProcessDeathTest, RequiredOptionIgnoresCurrentValue) {
  EXPECT_EXIT(
      {
        whgraph_file = "old";
        process({"--htree", "t"});
      },
      ::testing::ExitedWithCode(1), "^missing parameter `whgraph'\n$");
}

struct ExitCase {
  std::vector<const char *> args;
  int status;
  const char *stderr_re;
};

const char kMissingWhgraph[] = "^missing parameter `whgraph'\n$";
const char kMissingHtree[] = "^missing parameter `htree'\n$";
const char kScanner[] = "Assertion `status == 0' failed";
const char kBoth[] = "Assertion `!yes \\|\\| !no' failed";
const char kSeed[] = "Assertion `r == 1' failed";

TEST_F(OptProcessDeathTest, CommandLinesThatEndTheRun) {
  const ExitCase cases[] = {
      // Missing required options; whgraph is checked first.
      {{}, 1, kMissingWhgraph},
      {{"--htree", "t"}, 1, kMissingWhgraph},
      {{"--whgraph", "g"}, 1, kMissingHtree},
      {{"--whgraph=", "--htree", "t"}, 1, kMissingWhgraph},
      {{"--whgraph", "g", "--htree="}, 1, kMissingHtree},
      {{"g", "--htree", "t"}, 1, kMissingWhgraph},  // meant for whgraph, but stray
      // Rejected by the scanner.
      {{"--h", "--whgraph", "g", "--htree", "t"}, 2, kScanner},  // htree, hseed, help
      {{"--bogus", "--help"}, 2, kScanner},
      {{"--help", "--bogus"}, 2, kScanner},
      {{"-whgraph", "g", "--htree", "t"}, 2, kScanner},
      {{"--whgraph", "g", "--htree", "t", "-x"}, 2, kScanner},
      {{"--htree", "t", "--whgraph"}, 2, kScanner},  // no value left
      {{"--debug=1", "--whgraph", "g", "--htree", "t"}, 2, kScanner},
      // Both an on/off option and its negation.
      {{"--debug", "--nodebug", "--whgraph", "g", "--htree", "t"}, 2, kBoth},
      {{"--noverbose", "--whgraph", "g", "--htree", "t", "--verbose"}, 2, kBoth},
      // A seed that does not begin with a number.
      {{"--rand_seed", "abc", "--whgraph", "g", "--htree", "t"}, 2, kSeed},
      {{"--rand_seed", "-", "--whgraph", "g", "--htree", "t"}, 2, kSeed},
      // The first failure in the order bool, int, string options ends the run.
      {{"--debug", "--nodebug", "--rand_seed", "abc"}, 2, kBoth},
      {{"--rand_seed", "abc"}, 2, kSeed},
  };
  for (const ExitCase &c : cases) {
    std::string line;
    for (const char *a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE("arguments: " + line);
    EXPECT_EXIT(
        {
          process(c.args);
          exit(0);
        },
        ::testing::ExitedWithCode(c.status), c.stderr_re);
  }
}

// --help prints the usage text on standard output and exits with 1 before
// anything else is checked or set: required options may be missing, other
// options may be wrong, and the values shown are still the start-up ones.
TEST_F(OptProcessDeathTest, HelpPrintsUsageAndExits1) {
  struct HelpCase {
    std::vector<const char *> args;
    const char *prog;
  } cases[] = {
      {{"--help"}, "PROG"},
      {{"--he"}, "PROG"},
      {{"--help", "--whgraph", "g"}, "PROG"},
      {{"--nodebug", "--verbose", "--rand_seed", "5", "--hseed", "s", "--comment", "c", "--help"},
       "PROG"},
      {{"--debug", "--nodebug", "--rand_seed", "abc", "--help"}, "PROG"},
      {{"--help"}, "./bin/greedy_htree"},
  };
  std::string out = ::testing::TempDir() + "options_test_usage";
  for (const HelpCase &c : cases) {
    remove(out.c_str());
    EXPECT_EXIT(
        {
          if (!freopen(out.c_str(), "w", stdout)) exit(3);
          process(c.args, c.prog);
          exit(0);
        },
        ::testing::ExitedWithCode(1), "^$");
    EXPECT_EQ(read_file(out), usage_text(c.prog, default_seed())) << "after " << c.args[0];
  }
}

// GetOpt on its own: values by name, "1" for an option without a value, and
// the fallback for an option not given, given empty, or not in the table.
TEST(GetOptTest, CollectsValuesByName) {
  GetOpt g;
  g.Add("alpha", true);
  g.Add("flag", false);
  g.Add("beta", true);
  g.Add("count", true);
  Args a({"--alpha", "x", "--flag", "--beta=", "--count", " 42"});
  g.Parse(a.argc(), a.argv());
  EXPECT_EQ(g.Get("alpha", "d"), "x");
  EXPECT_EQ(g.Get("flag", ""), "1");
  EXPECT_EQ(g.Get("beta", "fb"), "fb");
  EXPECT_EQ(g.Get("gamma", "fb"), "fb");
  EXPECT_EQ(g.Get("alph", "fb"), "fb");  // names match exactly
  EXPECT_EQ(g.GetInt("count"), 42);
}

// A value is read as "%d" reads it: the number it begins with.
TEST(GetOptTest, GetIntReadsTheLeadingNumber) {
  struct Case {
    const char *value;
    int want;
  } cases[] = {{"12abc", 12}, {"-5", -5}, {" 7", 7}, {"+0012", 12}, {"4294967303", 7}};
  for (const Case &c : cases) {
    GetOpt g;
    g.Add("n", true);
    Args a({"--n", c.value});
    g.Parse(a.argc(), a.argv());
    EXPECT_EQ(g.GetInt("n"), c.want) << c.value;
  }
}

TEST(GetOptDeathTest, GetIntOfMissingOrNonNumber) {
  GetOpt g;
  g.Add("n", true);
  g.Add("m", true);
  Args a({"--m", "x7"});
  g.Parse(a.argc(), a.argv());
  EXPECT_EXIT(g.GetInt("n"), ::testing::ExitedWithCode(1), "^missing parameter `n'\n$");
  EXPECT_EXIT(g.GetInt("m"), ::testing::ExitedWithCode(2), kSeed);
}

}  // namespace
