// The strict option parser of the companion programs (parse_options) and
// its usage text: every kind of option with its range, names and their
// prefixes and aliases, --noNAME, help and version, and the rule that every
// value is checked before any variable is set.
#include "base/options.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <limits.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The variables of one table, with their values before parsing.
struct Vars {
  bool header = false, comments = true, keep = false;
  int k = 0, threads = 0;
  int64_t rows = -1;
  uint64_t seed = 0, small = 0;
  double alpha = 0.5, ess = 1;
  std::string data, hseed, htree = "dflt", method = "ml";

  bool operator==(const Vars &o) const {
    return header == o.header && comments == o.comments && keep == o.keep && k == o.k &&
           threads == o.threads && rows == o.rows && seed == o.seed && small == o.small &&
           alpha == o.alpha && ess == o.ess && data == o.data && hseed == o.hseed &&
           htree == o.htree && method == o.method;
  }
};

void PrintTo(const Vars &v, std::ostream *os) {
  *os << "header " << v.header << " comments " << v.comments << " keep " << v.keep << " k " << v.k
      << " threads " << v.threads << " rows " << v.rows << " seed " << v.seed << " small "
      << v.small << " alpha " << v.alpha << " ess " << v.ess << " data '" << v.data << "' hseed '"
      << v.hseed << "' htree '" << v.htree << "' method '" << v.method << "'";
}

// A table of every kind, with names that share prefixes (header, hseed,
// htree and help; k and keep; the no- forms), an alias and a required
// option.
void declare(Options &t, Vars &v) {
  t.flag("header", &v.header, "names line");
  t.flag("comments", &v.comments, "comment lines");
  t.flag("keep", &v.keep, "keep going");
  t.integer("k", &v.k, 1, 30, "width").required();
  t.integer("threads", &v.threads, 0, 256, "workers");
  t.int64("rows", &v.rows, -1, INT64_MAX, "rows to read");
  t.uint64("seed", &v.seed, UINT64_MAX, "seed of the draws");
  t.uint64("small", &v.small, 1000, "a small count");
  t.real("alpha", &v.alpha, 0, 1e6, "pseudo-count").above();
  t.real("ess", &v.ess, 0, 100, "sample size");
  t.text("data", &v.data, "samples").required();
  t.text("hseed", &v.hseed, "seed file");
  t.text("htree", &v.htree, "tree").alias("tree").alias("htree-file");
  t.choice("method", &v.method, {"ml", "lidstone", "bdeu"}, "estimator");
}

struct Case {
  std::vector<std::string> args;
  ParseOutcome outcome;                       // when the parse succeeds
  const char *error;                          // the usage error's text; empty: success
  std::function<void(Vars &)> set = nullptr;  // the values a run leaves, from the start values
};

const ParseOutcome R = ParseOutcome::run, H = ParseOutcome::help, V = ParseOutcome::version;

// k and data are required; most cases give them with these.
std::vector<std::string> with_required(std::vector<std::string> more) {
  std::vector<std::string> a = {"--k", "2", "--data", "d"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}
void required_set(Vars &v) {
  v.k = 2;
  v.data = "d";
}
// The required values and one change more.
std::function<void(Vars &)> and_(std::function<void(Vars &)> f) {
  return [f](Vars &v) {
    required_set(v);
    f(v);
  };
}

void run_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += "[" + a + "] ";
    SCOPED_TRACE("arguments: " + line);
    Vars v;
    Options t({"prog", "--data FILE --k K", "9.9"});
    declare(t, v);
    ParseOutcome outcome = ParseOutcome::run;
    Status s = parse_options(c.args, t, outcome);
    Vars want;
    if (*c.error) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().kind, Error::usage);
      EXPECT_EQ(s.error().what, c.error);
    } else {
      ASSERT_TRUE(s.ok()) << s.error().what;
      EXPECT_EQ(outcome, c.outcome);
      // Only a run sets the variables; help and version leave them.
      if (c.outcome == R && c.set) c.set(want);
    }
    EXPECT_EQ(v, want);
  }
}

TEST(ParseOptions, ValuesOfEveryKind) {
  run_cases({
      // As two arguments or joined with '='.
      {{"--k", "2", "--data", "d"}, R, "", required_set},
      {{"--k=2", "--data=d"}, R, "", required_set},
      // A value may look like an option or be "-".
      {{"--k", "2", "--data", "--header"},
       R,
       "",
       [](Vars &v) {
         v.k = 2;
         v.data = "--header";
       }},
      {with_required({"--hseed", "-"}), R, "", and_([](Vars &v) { v.hseed = "-"; })},
      {with_required({"--hseed=a=b"}), R, "", and_([](Vars &v) { v.hseed = "a=b"; })},
      // Flags and their --no forms.
      {with_required({"--header", "--nocomments", "--keep"}), R, "", and_([](Vars &v) {
         v.header = true;
         v.comments = false;
         v.keep = true;
       })},
      {with_required({"--noheader", "--comments"}), R, "", required_set},
      // integer: an optional sign and digits, within its range.
      {{"--k", "+007", "--data", "d"},
       R,
       "",
       [](Vars &v) {
         v.k = 7;
         v.data = "d";
       }},
      {with_required({"--threads", "256"}), R, "", and_([](Vars &v) { v.threads = 256; })},
      {with_required({"--threads", "0"}), R, "", required_set},
      {with_required({"--threads", "257"}), R,
       "option --threads: '257' is out of range (0 to 256)"},
      {with_required({"--threads", "-1"}), R, "option --threads: '-1' is out of range (0 to 256)"},
      {{"--k", "0", "--data", "d"}, R, "option --k: '0' is out of range (1 to 30)"},
      {{"--k", "2x", "--data", "d"}, R, "option --k: '2x' is not an integer"},
      {{"--k", "1e3", "--data", "d"}, R, "option --k: '1e3' is not an integer"},
      {{"--k", " 7", "--data", "d"}, R, "option --k: ' 7' is not an integer"},
      {{"--k", "-", "--data", "d"}, R, "option --k: '-' is not an integer"},
      {{"--k", "+", "--data", "d"}, R, "option --k: '+' is not an integer"},
      {{"--k", "4294967298", "--data", "d"},
       R,
       "option --k: '4294967298' is out of range (1 to 30)"},
      // int64: the whole range of an int64_t.
      {with_required({"--rows", "9223372036854775807"}), R, "",
       and_([](Vars &v) { v.rows = INT64_MAX; })},
      {with_required({"--rows", "-1"}), R, "", required_set},
      {with_required({"--rows", "9223372036854775808"}), R,
       "option --rows: '9223372036854775808' is out of range (-1 to 9223372036854775807)"},
      {with_required({"--rows", "-2"}), R,
       "option --rows: '-2' is out of range (-1 to 9223372036854775807)"},
      // uint64: digits only, up to its maximum.
      {with_required({"--seed", "18446744073709551615"}), R, "",
       and_([](Vars &v) { v.seed = UINT64_MAX; })},
      {with_required({"--seed", "18446744073709551616"}), R,
       "option --seed: '18446744073709551616' is out of range (0 to 18446744073709551615)"},
      {with_required({"--seed", "-1"}), R,
       "option --seed: '-1' is out of range (0 to 18446744073709551615)"},
      {with_required({"--seed", "1x"}), R, "option --seed: '1x' is not a whole number"},
      // A '+' sign is taken, as by the other integers.
      {with_required({"--seed", "+7"}), R, "", and_([](Vars &v) { v.seed = 7; })},
      {with_required({"--small", "1000"}), R, "", and_([](Vars &v) { v.small = 1000; })},
      {with_required({"--small", "1001"}), R, "option --small: '1001' is out of range (0 to 1000)"},
      // real: what strtod reads, the whole value, within the range; alpha's
      // lower bound is open, ess's closed.
      {with_required({"--alpha", "1e-300", "--ess", "0"}), R, "", and_([](Vars &v) {
         v.alpha = 1e-300;
         v.ess = 0;
       })},
      {with_required({"--alpha", "0x1p-2", "--ess", "100"}), R, "", and_([](Vars &v) {
         v.alpha = 0.25;
         v.ess = 100;
       })},
      {with_required({"--alpha", "1e6"}), R, "", and_([](Vars &v) { v.alpha = 1e6; })},
      {with_required({"--alpha", "0"}), R,
       "option --alpha: '0' is out of range (above 0 up to 1000000)"},
      {with_required({"--alpha", "-0"}), R,
       "option --alpha: '-0' is out of range (above 0 up to 1000000)"},
      {with_required({"--alpha", "inf"}), R,
       "option --alpha: 'inf' is out of range (above 0 up to 1000000)"},
      {with_required({"--alpha", "nan"}), R, "option --alpha: 'nan' is not a number"},
      {with_required({"--alpha", "0.5x"}), R, "option --alpha: '0.5x' is not a number"},
      {with_required({"--ess", "-0.5"}), R, "option --ess: '-0.5' is out of range (from 0 to 100)"},
      {with_required({"--ess", "100.5"}), R,
       "option --ess: '100.5' is out of range (from 0 to 100)"},
      // choice: one of its words exactly.
      {with_required({"--method", "bdeu"}), R, "", and_([](Vars &v) { v.method = "bdeu"; })},
      {with_required({"--method", "ML"}), R,
       "option --method: 'ML' is not one of ml, lidstone or bdeu"},
      {with_required({"--method", "lid"}), R,
       "option --method: 'lid' is not one of ml, lidstone or bdeu"},
      // An empty value is refused, in either form.
      {with_required({"--hseed="}), R, "option --hseed needs a value, not an empty one"},
      {with_required({"--hseed", ""}), R, "option --hseed needs a value, not an empty one"},
      {with_required({"--threads="}), R, "option --threads needs a value, not an empty one"},
      {{"--k=", "--data", "d"}, R, "option --k needs a value, not an empty one"},
      // A value that is missing.
      {{"--k", "1", "--data"}, R, "option --data needs a value"},
      {{"--data", "d", "--k"}, R, "option --k needs a value"},
  });
}

TEST(ParseOptions, NamesPrefixesAndAliases) {
  run_cases({
      // Unique prefixes; an exact name wins over the longer names it begins.
      {{"--k", "1", "--da", "d", "--th", "4", "--hs", "s", "--ht", "t", "--hea", "--noc", "--me",
        "lidstone"},
       R,
       "",
       [](Vars &v) {
         v.k = 1;
         v.data = "d";
         v.threads = 4;
         v.hseed = "s";
         v.htree = "t";
         v.header = true;
         v.comments = false;
         v.method = "lidstone";
       }},
      {{"--k", "3", "--ke", "--data", "d"},
       R,
       "",
       [](Vars &v) {
         v.k = 3;
         v.keep = true;
         v.data = "d";
       }},
      // An alias and its prefixes name the option; so does a prefix that
      // fits an option and its alias at once.
      {with_required({"--tree", "t"}), R, "", and_([](Vars &v) { v.htree = "t"; })},
      {with_required({"--tr=t"}), R, "", and_([](Vars &v) { v.htree = "t"; })},
      {with_required({"--htree-file", "t"}), R, "", and_([](Vars &v) { v.htree = "t"; })},
      {with_required({"--htr", "t"}), R, "", and_([](Vars &v) { v.htree = "t"; })},
      // Ambiguous prefixes name every candidate, in the order declared.
      {with_required({"--h"}), R,
       "option '--h' is ambiguous: it fits --header, --hseed, --htree, --htree-file and --help"},
      {with_required({"--he"}), R, "option '--he' is ambiguous: it fits --header and --help"},
      {with_required({"--no"}), R,
       "option '--no' is ambiguous: it fits --noheader, --no-header, --nocomments, --no-comments, "
       "--nokeep and --no-keep"},
      {with_required({"--s", "1"}), R, "option '--s' is ambiguous: it fits --seed and --small"},
      // A later occurrence replaces an earlier one, of any kind.
      {{"--k", "2", "--k", "3", "--data", "a", "--data", "b", "--method", "bdeu", "--method", "ml"},
       R,
       "",
       [](Vars &v) {
         v.k = 3;
         v.data = "b";
       }},
      {with_required({"--tree", "a", "--htree", "b"}), R, "", and_([](Vars &v) { v.htree = "b"; })},
      {with_required({"--header", "--header"}), R, "", and_([](Vars &v) { v.header = true; })},
      // But an on/off option and its --no form together are an error.
      {with_required({"--header", "--noheader"}), R, "both --header and --noheader given"},
      {with_required({"--nocomments", "--comm"}), R, "both --comments and --nocomments given"},
      // What is no option.
      {with_required({"--bogus"}), R, "unrecognized option '--bogus'"},
      {with_required({"--noseed"}), R, "unrecognized option '--noseed'"},
      {with_required({"-x"}), R, "unrecognized option '-x'"},
      {{"-k", "1", "--data", "d"}, R, "unrecognized option '-k'"},
      {with_required({"--=x"}), R, "unrecognized option '--'"},
      {with_required({"--header=yes"}), R, "option --header takes no value ('--header=yes')"},
      {with_required({"--nohea=1"}), R, "option --noheader takes no value ('--nohea=1')"},
      {with_required({"stray"}), R, "unexpected argument 'stray'"},
      {with_required({"-"}), R, "unexpected argument '-'"},
      {with_required({"--", "x"}), R, "unexpected argument 'x'"},
      {with_required({"--"}), R, "", required_set},
      // Required options.
      {{"--data", "d"}, R, "missing option --k"},
      {{"--k", "1"}, R, "missing option --data"},
      {{}, R, "missing option --k"},
  });
}

TEST(ParseOptions, HelpAndVersion) {
  run_cases({
      {{"--help"}, H, ""},
      {{"-h"}, H, ""},
      {{"--hel"}, H, ""},
      // After every scanning error, before any value is checked: required
      // options may be missing and values wrong.
      {{"-h", "--k", "x"}, H, ""},
      {{"--header", "--noheader", "--help"}, H, ""},
      {{"--version"}, V, ""},
      {{"--vers"}, V, ""},
      {{"--v"}, V, ""},
      {{"--version", "--k", "x", "--alpha", "0"}, V, ""},
      // Help before version, whatever their order.
      {{"--version", "--help"}, H, ""},
      {{"--help", "--version"}, H, ""},
      // A scanning error wins, wherever --help stands.
      {{"--help", "--bogus"}, R, "unrecognized option '--bogus'"},
      {{"--bogus", "--help"}, R, "unrecognized option '--bogus'"},
      {{"--help", "--data"}, R, "option --data needs a value"},
      {{"--help=1"}, R, "option --help takes no value ('--help=1')"},
  });
}

// Every value is checked, in the order declared, before any is set: a run
// that fails leaves every variable as it was, and the first failure in
// declaration order is the one reported.
TEST(ParseOptions, EveryValueIsCheckedBeforeAnyIsSet) {
  run_cases({
      {{"--threads", "5", "--data", "d", "--header", "--k", "99"},
       R,
       "option --k: '99' is out of range (1 to 30)"},
      {{"--method", "x", "--k", "1", "--data", "d", "--threads", "999"},
       R,
       "option --threads: '999' is out of range (0 to 256)"},
      {{"--alpha", "0", "--k", "0", "--data", "d"}, R, "option --k: '0' is out of range (1 to 30)"},
      // A required option is checked in its place too.
      {{"--ess", "-1", "--k", "1"}, R, "option --ess: '-1' is out of range (from 0 to 100)"},
      {{"--ess", "1", "--k", "1"}, R, "missing option --data"},
      {{"--header", "--noheader", "--k", "x"}, R, "both --header and --noheader given"},
      {{"--k", "1", "--data", "d", "--method", "x", "--seed", "y"},
       R,
       "option --seed: 'y' is not a whole number"},
  });
}

TEST(ParseOptions, GivenAndTheArgvForm) {
  Vars v;
  Options t({"prog", "", "1"});
  declare(t, v);
  std::vector<std::string> strings = {"./bin/prog",   "--k",    "4", "--data=x",
                                      "--nocomments", "--tree", "t"};
  std::vector<char *> argv;
  for (std::string &s : strings) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  ParseOutcome outcome;
  ASSERT_TRUE(parse_options((int)strings.size(), argv.data(), t, outcome).ok());
  EXPECT_EQ(outcome, ParseOutcome::run);
  EXPECT_EQ(v.k, 4);
  EXPECT_EQ(v.data, "x");
  EXPECT_EQ(v.htree, "t");
  for (const char *name : {"k", "data", "comments", "htree"}) EXPECT_TRUE(t.given(name)) << name;
  for (const char *name : {"header", "threads", "alpha", "method", "tree", "nothing"})
    EXPECT_FALSE(t.given(name)) << name;
}

// A required on/off option needs one of its two forms.
TEST(ParseOptions, ARequiredFlagNeedsEitherForm) {
  for (auto [args, error, value] :
       std::vector<std::tuple<std::vector<std::string>, std::string, bool>>{
           {{}, "missing option --header or --noheader", false},
           {{"--header"}, "", true},
           {{"--noh"}, "", false}}) {
    bool header = true;
    Options t({"prog", "", "1"});
    t.flag("header", &header, "names line").required();
    ParseOutcome outcome;
    Status s = parse_options(args, t, outcome);
    EXPECT_EQ(s.ok() ? std::string() : s.error().what, error);
    if (s.ok()) {
      EXPECT_EQ(header, value);
    } else {
      EXPECT_TRUE(header);
    }
  }
}

// The usage text lists the options in the order declared, each with its
// value's name, its help, and "(required)" or its default; the lines of
// help and version follow, then the rule of prefixes (and of --noNAME when
// there are on/off options). A name longer than the column puts its help
// on the next line.
TEST(UsageText, OptionsInTheOrderDeclared) {
  bool verbose = true, quiet = false;
  int k = 3;
  double alpha = 0.5;
  std::string data, out = "-", method = "ml", blank;
  Options t({"prog", "--data FILE --k K", "9.9"});
  t.text("data", &data, "the samples").required().value("FILE");
  t.integer("k", &k, 1, 30, "width");
  t.flag("verbose", &verbose, "say more");
  t.flag("quiet", &quiet, "say less");
  t.real("alpha", &alpha, 0, 1, "pseudo-count").above();
  t.text("out", &out, "where it goes").alias("output");
  t.choice("method", &method, {"ml", "lidstone"}, "estimator");
  t.text("blank", &blank, "no default shown");
  t.text("a-very-long-option-name", &blank, "its help below");
  EXPECT_EQ(
      usage_text(t),
      "usage: prog --data FILE --k K\n"
      "\n"
      "  --data FILE                 the samples (required)\n"
      "  --k N                       width (default: 3)\n"
      "  --verbose                   say more (default: on)\n"
      "  --quiet                     say less\n"
      "  --alpha X                   pseudo-count (default: 0.5)\n"
      "  --out FILE                  where it goes (default: -); also --output\n"
      "  --method ml|lidstone        estimator (default: ml)\n"
      "  --blank FILE                no default shown\n"
      "  --a-very-long-option-name FILE\n"
      "                              its help below\n"
      "  -h, --help                  this text\n"
      "  --version                   print \"prog 9.9\"\n"
      "\n"
      "A prefix that fits one option only will do; --noNAME (or --no-NAME) turns NAME off.\n");

  // Without on/off options the last line says nothing of --noNAME; the
  // column is as wide as the longest name.
  Options u({"tool", "--x X", "2"});
  u.integer("x", &k, 0, 9, "a digit").required();
  EXPECT_EQ(usage_text(u),
            "usage: tool --x X\n"
            "\n"
            "  --x N       a digit (required)\n"
            "  -h, --help  this text\n"
            "  --version   print \"tool 2\"\n"
            "\n"
            "A prefix that fits one option only will do.\n");
}

}  // namespace
