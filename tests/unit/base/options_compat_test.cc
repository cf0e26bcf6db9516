// The command line: OptProcess over the tool's seven options (registered at
// start-up by the run state), and the GetOpt collector underneath it.
//
// OptProcess writes the global option variables and may end the process, so
// every case that ends the run is an EXPECT_EXIT, and the fixture puts the
// variables back to their start-up values after the cases that return.
#include "std/options.h"
#include "std/strict_options.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <time.h>

#include <limits.h>

#include <functional>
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

// ---- The strict parser of the companion programs ----

namespace strict {

// Tables of their own, shaped like whgraph_from_data's and htree_check's
// options together: two on/off options, two int options (one required) and
// three string options (one required), with names that share prefixes.
struct Vars {
  bool header = false, comments = true;
  int k = 0, threads = 0;
  string data = "", hseed = "", htree = "dflt";
};

struct Tables {
  std::vector<OptInfo<bool>> bools;
  std::vector<OptInfo<int>> ints;
  std::vector<OptInfo<string>> strings;
  explicit Tables(Vars &v)
      : bools{{"header", &v.header, "names line", false},
              {"comments", &v.comments, "comment lines", false}},
        ints{{"k", &v.k, "width", true}, {"threads", &v.threads, "workers", false}},
        strings{{"data", &v.data, "samples", true},
                {"hseed", &v.hseed, "seed", false},
                {"htree", &v.htree, "tree", false}} {}
  OptTables tables() { return {&bools, &ints, &strings}; }
};

struct Case {
  std::vector<string> args;
  StrictParse::Outcome outcome;
  // For usage_error: the whole message; else the values expected.
  const char *error;
  Vars want;
};

Vars with(std::function<void(Vars &)> f) {
  Vars v;
  f(v);
  return v;
}

TEST(StrictOptionsTest, CommandLines) {
  const auto R = StrictParse::run, E = StrictParse::usage_error, H = StrictParse::help,
             V = StrictParse::version;
  auto base = [](int k, const char *data) {
    return [=](Vars &v) {
      v.k = k;
      v.data = data;
    };
  };
  const Case cases[] = {
      // Values, as two arguments or joined with '='; later occurrences win.
      {{"--k", "2", "--data", "d"}, R, "", with(base(2, "d"))},
      {{"--k=2", "--data=d"}, R, "", with(base(2, "d"))},
      {{"--k", "2", "--k", "3", "--data", "a", "--data", "b"}, R, "", with(base(3, "b"))},
      {{"--k", "-5", "--data", "-"}, R, "", with(base(-5, "-"))},
      {{"--k", "+007", "--data", "--header"}, R, "", with(base(7, "--header"))},
      {{"--k", "-2147483648", "--data", "d"}, R, "", with(base(INT_MIN, "d"))},
      {{"--k", "2147483647", "--data", "d"}, R, "", with(base(INT_MAX, "d"))},
      {{"--k", "1", "--data", "d", "--threads=", "--htree="}, R, "", with(base(1, "d"))},
      // On/off options and their negations.
      {{"--k", "1", "--data", "d", "--header", "--nocomments"}, R, "", with([&](Vars &v) {
         base(1, "d")(v);
         v.header = true;
         v.comments = false;
       })},
      // Exact names first, then unique prefixes.
      {{"--k", "1", "--da", "d", "--th", "4", "--hs", "s", "--ht", "t", "--hea", "--noc"}, R, "",
       with([&](Vars &v) {
         base(1, "d")(v);
         v.threads = 4;
         v.hseed = "s";
         v.htree = "t";
         v.header = true;
         v.comments = false;
       })},
      // Ambiguous prefixes name every candidate.
      {{"--h", "--k", "1", "--data", "d"}, E,
       "option '--h' is ambiguous: it fits --header, --hseed, --htree and --help", {}},
      {{"--no", "--k", "1", "--data", "d"}, E,
       "option '--no' is ambiguous: it fits --noheader and --nocomments", {}},
      {{"--k", "1", "--data", "d", "--c"}, R, "", with(base(1, "d"))},
      {{"--k", "1", "--data", "d", "--hse=x", "--v"}, V, "", {}},
      // Integers must be whole arguments within int.
      {{"--k", "2x", "--data", "d"}, E, "option --k: '2x' is not an integer", {}},
      {{"--k", "1e3", "--data", "d"}, E, "option --k: '1e3' is not an integer", {}},
      {{"--k", " 7", "--data", "d"}, E, "option --k: ' 7' is not an integer", {}},
      {{"--k", "4294967297", "--data", "d"}, E, "option --k: '4294967297' is out of range", {}},
      {{"--k", "-2147483649", "--data", "d"}, E, "option --k: '-2147483649' is out of range", {}},
      {{"--k", "1", "--threads", "2x", "--data", "d"}, E,
       "option --threads: '2x' is not an integer", {}},
      {{"--k", "1", "--threads", "-", "--data", "d"}, E,
       "option --threads: '-' is not an integer", {}},
      // Scanning errors.
      {{"--bogus", "--k", "1", "--data", "d"}, E, "unrecognized option '--bogus'", {}},
      {{"--k", "1", "--data", "d", "-x"}, E, "unrecognized option '-x'", {}},
      {{"-k", "1", "--data", "d"}, E, "unrecognized option '-k'", {}},
      {{"--k", "1", "--data", "d", "--=x"}, E, "unrecognized option '--'", {}},
      {{"--k", "1", "--data"}, E, "option --data needs a value", {}},
      {{"--data", "d", "--k"}, E, "option --k needs a value", {}},
      {{"--k", "1", "--data", "d", "--header=yes"}, E,
       "option --header takes no value ('--header=yes')", {}},
      {{"--k", "1", "--data", "d", "stray"}, E, "unexpected argument 'stray'", {}},
      {{"--k", "1", "--data", "d", "-"}, E, "unexpected argument '-'", {}},
      {{"--k", "1", "--data", "d", "--", "x"}, E, "unexpected argument 'x'", {}},
      {{"--k", "1", "--data", "d", "--"}, R, "", with(base(1, "d"))},
      // Conflicts and missing options, in the order on/off, int, string.
      {{"--k", "1", "--data", "d", "--header", "--noheader"}, E,
       "both --header and --noheader given", {}},
      {{"--data", "d"}, E, "missing option --k", {}},
      {{"--k", "1"}, E, "missing option --data", {}},
      {{"--k", "1", "--data="}, E, "missing option --data", {}},
      {{"--k=", "--data", "d"}, E, "missing option --k", {}},
      {{}, E, "missing option --k", {}},
      {{"--header", "--noheader", "--k", "x"}, E, "both --header and --noheader given", {}},
      // Help and version come after scanning, before the values.
      {{"--help"}, H, "", {}},
      {{"-h", "--k", "x"}, H, "", {}},
      {{"--version", "--help"}, H, "", {}},
      {{"--version", "--k", "x"}, V, "", {}},
      {{"--help", "--bogus"}, E, "unrecognized option '--bogus'", {}},
  };
  for (const Case &c : cases) {
    string line;
    for (const string &a : c.args) line += a + " ";
    SCOPED_TRACE("arguments: " + line);
    Vars v;
    Tables t(v);
    StrictParse r = parse_options_strict(c.args, t.tables());
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.error, c.error);
    // Only a run sets the variables.
    const Vars &want = c.outcome == R ? c.want : Vars();
    EXPECT_EQ(v.header, want.header);
    EXPECT_EQ(v.comments, want.comments);
    EXPECT_EQ(v.k, want.k);
    EXPECT_EQ(v.threads, want.threads);
    EXPECT_EQ(v.data, want.data);
    EXPECT_EQ(v.hseed, want.hseed);
    EXPECT_EQ(v.htree, want.htree);
  }
}

const ProgramInfo kInfo = {"prog", "--data FILE --k K", "9.9"};

TEST(StrictOptionsTest, UsageText) {
  Vars v;
  v.threads = 3;
  Tables t(v);
  EXPECT_EQ(strict_usage_text(kInfo, t.tables()),
            "usage: prog --data FILE --k K\n"
            "  header              : names line [false]\n"
            "  comments            : comment lines [true]\n"
            " *k             <int> : width\n"
            "  threads       <int> : workers [3]\n"
            " *data          <str> : samples\n"
            "  hseed         <str> : seed []\n"
            "  htree         <str> : tree [dflt]\n"
            "  help                : this text (also -h)\n"
            "  version             : prints \"prog 9.9\"\n"
            "* marks a required option; a prefix that fits one option only will do; "
            "--noNAME turns NAME off\n");
}

// OptProcessStrict as a program meets it: the text on standard output and
// status 0 for help and version, one line on standard error and status 1
// for a wrong command line.
TEST(StrictOptionsDeathTest, EndsTheRun) {
  struct ExitCase {
    std::vector<const char *> args;
    int status;
    const char *out, *err_re;
  } cases[] = {
      {{"--version"}, 0, "prog 9.9\n", "^$"},
      {{"--vers"}, 0, "prog 9.9\n", "^$"},
      {{"-h"}, 0, nullptr, "^$"},
      {{"--help"}, 0, nullptr, "^$"},
      {{"--bogus"}, 1, "", "^prog: unrecognized option '--bogus'; try 'prog --help'\n$"},
      {{"--k", "2x", "--data", "d"}, 1, "",
       "^prog: option --k: '2x' is not an integer; try 'prog --help'\n$"},
      {{"--k", "2"}, 1, "", "^prog: missing option --data; try 'prog --help'\n$"},
  };
  std::string out = ::testing::TempDir() + "strict_options_out";
  for (const ExitCase &c : cases) {
    Vars v;
    Tables t(v);
    string expected_out = c.out ? c.out : strict_usage_text(kInfo, t.tables());
    remove(out.c_str());
    EXPECT_EXIT(
        {
          if (!freopen(out.c_str(), "w", stdout)) exit(3);
          Args a(c.args, "./bin/prog");
          OptProcessStrict(a.argc(), a.argv(), kInfo, t.tables());
          exit(5);
        },
        ::testing::ExitedWithCode(c.status), c.err_re)
        << c.args[0];
    EXPECT_EQ(read_file(out), expected_out) << c.args[0];
  }
}

}  // namespace strict

}  // namespace
