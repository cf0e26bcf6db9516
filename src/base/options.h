// The options of a program: one table of typed options, declared by the
// program in the order of its synopsis, each with its variable, its range
// or choices and its default (the variable's value when parsing begins).
//
//   Options opts({"htree_check", "--whgraph G (--htree T | --hseed S)", HTREE_VERSION});
//   opts.text("whgraph", &whgraph, "weighted hypergraph (input)").required().value("G");
//   opts.integer("threads", &threads, 0, kMaxThreads, "worker threads, 0 for one a core");
//
// parse_options reads a command line as Unix tools do and accepts nothing it
// cannot read exactly:
// - an option is --name, with its value as --name value or --name=value; a
//   name matches an option or an alias exactly, or else as the prefix of
//   exactly one name (a prefix of several is an error that names them all);
// - an on/off option NAME also has --noNAME and --no-NAME; giving it both
//   ways is an error;
// - a value is never empty; a number is the whole argument, within the
//   option's range; a choice is one of its words;
// - a later occurrence of an option replaces an earlier one;
// - -h and --help ask for the usage text, --version for "NAME VERSION";
// - anything else (an unknown option, a missing value, an argument that is
//   no option) and a missing required option are usage errors.
// Every value is checked before any variable is set.
//
// greedy_htree reads its command line by the older rules of getopt_long
// instead, with a usage text of its own, from a table of the same kind
// (parse_tool_options below).
#pragma once

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "base/error.h"

// What a program says about itself in its usage text and messages.
struct ProgramInfo {
  const char *name;      // "htree_check": the usage line and every message begin with it
  const char *synopsis;  // the rest of the usage line: "--whgraph G --htree T"
  const char *version;   // "1.0"
};

struct Option {
  enum Kind { flag, integer, int64, uint64, real, text, choice };
  std::string name;
  std::vector<std::string> aliases;  // older spellings, accepted as the name is
  Kind kind = text;
  std::string help;
  std::string value_name = "X";  // in the usage: --name X
  bool is_required = false;
  void *var = nullptr;         // bool, int, int64_t, uint64_t, double or std::string
  int64_t imin = 0, imax = 0;  // integer, int64
  uint64_t umax = 0;           // uint64 (from 0)
  double dmin = 0, dmax = 0;   // real
  bool dmin_open = false;      // real: above dmin, not at it
  std::vector<std::string> choices;
  std::string default_text;  // shown in the usage; empty: none shown
  bool given = false;        // set by parse_options

  Option &required() {
    is_required = true;
    return *this;
  }
  Option &alias(std::string a) {
    aliases.push_back(std::move(a));
    return *this;
  }
  Option &value(std::string v) {
    value_name = std::move(v);
    return *this;
  }
  Option &shown_default(std::string d) {
    default_text = std::move(d);
    return *this;
  }
  // real: the value must be above min (min itself refused).
  Option &above() {
    dmin_open = true;
    return *this;
  }
};

class Options {
 public:
  explicit Options(ProgramInfo info) : info_(info) {}
  Options(const Options &) = delete;
  Options &operator=(const Options &) = delete;

  // --name, and --noname or --no-name.
  Option &flag(const char *name, bool *var, const char *help);
  Option &integer(const char *name, int *var, int min, int max, const char *help);
  Option &int64(const char *name, int64_t *var, int64_t min, int64_t max, const char *help);
  Option &uint64(const char *name, uint64_t *var, uint64_t max, const char *help);
  Option &real(const char *name, double *var, double min, double max, const char *help);
  Option &text(const char *name, std::string *var, const char *help);
  Option &choice(const char *name, std::string *var, std::vector<std::string> choices,
                 const char *help);

  const ProgramInfo &info() const { return info_; }
  // A deque, so that the Option& a declaration returns stays valid.
  const std::deque<Option> &all() const { return opts_; }
  std::deque<Option> &all() { return opts_; }
  // Whether the option was given on the command line that was parsed.
  bool given(const std::string &name) const;

 private:
  Option &add(const char *name, Option::Kind kind, void *var, const char *help);
  Option &add_integer(const char *name, Option::Kind kind, void *var, int64_t value, int64_t min,
                      int64_t max, const char *help);
  ProgramInfo info_;
  std::deque<Option> opts_;
};

// What reading a command line came to: go on, or print the usage text or
// the version (then exit 0).
enum class ParseOutcome { run, help, version };

// Reads args (argv without its first element) against opts. Scanning errors
// come first, whatever the position of --help; then --help, then --version;
// then the values, in the order declared, the first failure being the one
// reported (a usage Error, without the program's name).
Status parse_options(const std::vector<std::string> &args, Options &opts, ParseOutcome &outcome);
// The same from main's arguments.
Status parse_options(int argc, char **argv, Options &opts, ParseOutcome &outcome);

// The usage text: "usage: NAME SYNOPSIS", one line per option in the order
// declared, the lines of --help and --version, and a last line on the rules.
std::string usage_text(const Options &opts);

// greedy_htree's command line, read by getopt_long as the tool always has:
// the on/off options (flag, with --noNAME), then the int options
// (integer), then the string options (text), each kind in the order
// declared, then --help. An empty value counts as not given; an int value
// is read as "%d" reads it. --help gives ParseOutcome::help (the caller
// prints tool_usage_text and exits 1); a required string option not given is
// the Error missing_parameter ("missing parameter `NAME'", exit status 1);
// an argument getopt_long refuses is the failed check "status == 0", after
// getopt_long's own message on standard error.
Status parse_tool_options(int argc, char **argv, Options &opts, ParseOutcome &outcome);
// The tool's usage text: "usage: PROG", then a line per option, grouped by
// kind as parse_tool_options takes them, with the defaults.
std::string tool_usage_text(const Options &opts, const char *prog);
