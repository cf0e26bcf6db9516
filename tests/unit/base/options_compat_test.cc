// greedy_htree's command line: parse_tool_options, getopt_long over the
// tool's table as the tool has always read it, and tool_usage_text. What is
// checked here is what README.md ("Running it") and man/greedy_htree.1 say:
// unique prefixes, --opt value and --opt=value, a later occurrence wins, an
// empty value counts as not given, an int is read as "%d" reads it, both
// --debug and --nodebug is a failed check, a missing required option is
// "missing parameter `NAME'" with status 1, --help gives the usage text.
// A failed check's line comes from the tool's table of lines (a contract).
#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/greedy_htree/check_lines.h"
#include "apps/greedy_htree/tool_options.h"
#include "base/options.h"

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

// The tool's options as it declares them, with a fixed start-up seed.
struct ToolVars : ToolOptions {
  ToolVars() { rand_seed = 1234; }
};

void declare(Options &t, ToolVars &o) { declare_tool_options(t, o); }

// Parses args against the tool's table, starting from start. getopt_long
// prints its own complaint on standard error, which is kept from the
// test's output.
struct Parsed {
  Status status;
  ParseOutcome outcome = ParseOutcome::run;
  ToolVars vars;
  std::string err;
};
Parsed parse(const std::vector<const char *> &args, ToolVars start = ToolVars(),
             const char *prog = "PROG") {
  Parsed p;
  p.vars = start;
  Options t({"greedy_htree", "", ""});
  declare(t, p.vars);
  Args a(args, prog);
  testing::internal::CaptureStderr();
  p.status = parse_tool_options(a.argc(), a.argv(), t, p.outcome);
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

// The usage text for the tool's options with the given seed.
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

// Command lines that let the run go on, and the option values they leave
// (an empty seed stands for the start-up seed).
struct ReturnCase {
  const char *what;
  std::vector<const char *> args;
  const char *whgraph, *htree, *hseed, *comment;
  bool debug, verbose;
  std::optional<int> seed;
};

TEST(ToolOptions, CommandLinesThatReturn) {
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
      {"n and no are nodebug, the first of the candidates",
       {"--n", "--whgraph", "g", "--htree", "t"}, "g", "t", "", "", false, false, start},
      {"no", {"--no", "--whgraph", "g", "--htree", "t"}, "g", "t", "", "", false, false, start},
      {"seed with the largest int", {"--rand_seed", "2147483647", "--whgraph", "g", "--htree", "t"},
       "g", "t", "", "", true, false, 2147483647},
      {"seed beyond int as %d takes it", {"--rand_seed", "4294967303", "--whgraph", "g", "--htree", "t"},
       "g", "t", "", "", true, false, 7},
  };
  // clang-format on
  for (const ReturnCase &c : cases) {
    SCOPED_TRACE(c.what);
    Parsed p = parse(c.args);
    ASSERT_TRUE(p.status.ok()) << p.status.error().what;
    EXPECT_EQ(p.outcome, ParseOutcome::run);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.vars.whgraph_file, c.whgraph);
    EXPECT_EQ(p.vars.htree_file, c.htree);
    EXPECT_EQ(p.vars.hseed_file, c.hseed);
    EXPECT_EQ(p.vars.comment, c.comment);
    EXPECT_EQ(p.vars.debug, c.debug);
    EXPECT_EQ(p.vars.verbose, c.verbose);
    EXPECT_EQ(p.vars.rand_seed, c.seed.value_or(ToolVars().rand_seed));
  }
}

// Optional options that are not given (or given empty) keep whatever value
// their variable holds when parsing begins.
TEST(ToolOptions, OptionalOptionsKeepTheirCurrentValue) {
  ToolVars pre;
  pre.debug = false;
  pre.verbose = true;
  pre.rand_seed = 77;
  pre.comment = "c";
  pre.hseed_file = "pre";
  Parsed p =
      parse({"--whgraph", "g", "--htree", "t", "--hseed=", "--rand_seed=", "--comment="}, pre);
  ASSERT_TRUE(p.status.ok());
  EXPECT_FALSE(p.vars.debug);
  EXPECT_TRUE(p.vars.verbose);
  EXPECT_EQ(p.vars.rand_seed, 77);
  EXPECT_EQ(p.vars.comment, "c");
  EXPECT_EQ(p.vars.hseed_file, "pre");
}

// A required option gets no fallback: a value held before parsing does not count.
TEST(ToolOptions, RequiredOptionIgnoresCurrentValue) {
  ToolVars pre;
  pre.whgraph_file = "old";
  Parsed p = parse({"--htree", "t"}, pre);
  ASSERT_FALSE(p.status.ok());
  EXPECT_EQ(p.status.error().site, CheckSite::missing_parameter);
  EXPECT_EQ(p.status.error().what, "missing parameter `whgraph'");
}

struct ExitCase {
  std::vector<const char *> args;
  int status;
  const char *stderr_re;
};

// What the tool prints for each failure: the missing-parameter text alone
// (exit status 1), or a failed check's line (exit status 2).
const char kMissingWhgraph[] = "missing parameter `whgraph'";
const char kMissingHtree[] = "missing parameter `htree'";
const char kScanner[] =
    "PROG: src/std/options.cc:56: void GetOpt::Parse(int, char **): Assertion `status == 0' "
    "failed.";
const char kBoth[] =
    "PROG: src/std/options.cc:116: void OptProcess(int, char **): Assertion `!yes || !no' failed: "
    "both --";
const char kSeed[] =
    "PROG: src/std/options.cc:72: int GetOpt::GetInt(const string &): Assertion `r == 1' failed: "
    "option rand_seed: '";

// The text the tool prints for an Error of parse_tool_options and its exit
// status, as its main makes them.
std::pair<int, std::string> printed(const Error &e) {
  if (e.site == CheckSite::missing_parameter) return {1, e.what};
  return {2, check_line("PROG", e)};
}

TEST(ToolOptions, CommandLinesThatEndTheRun) {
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
      // The first failure in the order bool, int, string options is the one reported.
      {{"--debug", "--nodebug", "--rand_seed", "abc"}, 2, kBoth},
      {{"--rand_seed", "abc"}, 2, kSeed},
      {{"--nodebug", "--debug", "--whgraph=", "--htree="}, 2, kBoth},
  };
  for (const ExitCase &c : cases) {
    std::string line;
    for (const char *a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE("arguments: " + line);
    Parsed p = parse(c.args);
    ASSERT_FALSE(p.status.ok());
    auto [status, text] = printed(p.status.error());
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(text.compare(0, strlen(c.stderr_re), c.stderr_re), 0) << text;
    // Only the scanner's refusals come with getopt_long's own message.
    EXPECT_EQ(p.err.empty(), p.status.error().site != CheckSite::option_scan) << p.err;
  }
}

// The failed checks' texts in full: both forms of an option, and a seed
// that does not begin with a number.
TEST(ToolOptions, ReasonsOfTheFailedChecks) {
  Parsed both = parse({"--verbose", "--noverbose", "--whgraph", "g", "--htree", "t"});
  ASSERT_FALSE(both.status.ok());
  EXPECT_EQ(both.status.error().site, CheckSite::option_bool_both);
  EXPECT_EQ(both.status.error().kind, Error::input);
  EXPECT_EQ(printed(both.status.error()).second,
            std::string(kBoth) + "verbose and --noverbose given");
  Parsed seed = parse({"--rand_seed", "x7", "--whgraph", "g", "--htree", "t"});
  ASSERT_FALSE(seed.status.ok());
  EXPECT_EQ(seed.status.error().site, CheckSite::option_int);
  EXPECT_EQ(printed(seed.status.error()).second, std::string(kSeed) + "x7' is not a number");
  Parsed missing = parse({"--whgraph", "g"});
  ASSERT_FALSE(missing.status.ok());
  EXPECT_EQ(missing.status.error().kind, Error::usage);
  Parsed scan = parse({"--bogus"});
  ASSERT_FALSE(scan.status.ok());
  EXPECT_EQ(scan.status.error().kind, Error::input);
  EXPECT_NE(scan.err.find("--bogus"), std::string::npos) << scan.err;
}

// --help gives the usage text before anything else is checked or set:
// required options may be missing, other options may be wrong, and the
// values shown are the start-up ones. (The tool then exits with status 1.)
TEST(ToolOptions, HelpComesBeforeTheValues) {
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
  for (const HelpCase &c : cases) {
    SCOPED_TRACE(c.args.back());
    ToolVars start;
    start.rand_seed = 31;
    Parsed p = parse(c.args, start, c.prog);
    ASSERT_TRUE(p.status.ok()) << p.status.error().what;
    EXPECT_EQ(p.outcome, ParseOutcome::help);
    EXPECT_EQ(p.vars.rand_seed, 31);
    EXPECT_TRUE(p.vars.debug);
    EXPECT_EQ(p.vars.hseed_file, "");
    // The text shows the values the variables held.
    Options t({"greedy_htree", "", ""});
    declare(t, p.vars);
    EXPECT_EQ(tool_usage_text(t, c.prog), usage_text(c.prog, 31));
  }
  // A scanning error comes first, wherever --help stands.
  for (auto args : {std::vector<const char *>{"--bogus", "--help"},
                    std::vector<const char *>{"--help", "--bogus"}}) {
    Parsed p = parse(args);
    ASSERT_FALSE(p.status.ok());
    EXPECT_EQ(p.status.error().site, CheckSite::option_scan);
  }
}

// The usage text groups the options by kind, in the order declared within
// a kind; a required option is marked '*' and shows no default.
TEST(ToolOptions, UsageTextByKind) {
  bool a = false, b = true;
  int n = -3, m = 0;
  std::string s = "x y", r;
  Options t({"tool", "", ""});
  t.text("str", &s, "a text");
  t.integer("num", &n, -10, 10, "a number");
  t.flag("alpha", &a, "first flag");
  t.text("req", &r, "needed").required();
  t.integer("must", &m, 0, 1, "needed too").required();
  t.flag("beta", &b, "second flag");
  EXPECT_EQ(tool_usage_text(t, "tool"),
            "usage: tool\n"
            "  alpha               : first flag [false]\n"
            "  beta                : second flag [true]\n"
            "  num           <int> : a number [-3]\n"
            " *must          <int> : needed too\n"
            "  str           <str> : a text [x y]\n"
            " *req           <str> : needed\n");
}

// The same process may read a command line more than once (the fuzzer
// does): each reading starts a fresh scan.
TEST(ToolOptions, EachParseStartsAFreshScan) {
  for (int i = 0; i < 3; i++) {
    Parsed p = parse({"--whgraph", "g", "--htree", "t", "--nodebug"});
    ASSERT_TRUE(p.status.ok());
    EXPECT_FALSE(p.vars.debug);
    EXPECT_EQ(p.vars.whgraph_file, "g");
  }
}

}  // namespace
