// The command-line parser of the companion programs (whgraph_from_data,
// htree_check, htree_export). It reads the same option registries as
// OptProcess, which stays the tool's own parser, but follows the habits of
// Unix tools and accepts nothing it cannot read exactly:
//
// - an option is --name, with its value as --name value or --name=value; a
//   name matches an option exactly, or else as the prefix of exactly one
//   option (a prefix of several is an error that names them all);
// - an on/off option NAME also has --noNAME; giving both is an error;
// - an int value is the whole argument (optional sign and digits, within
//   int); an empty value counts as not given, as with OptProcess;
// - a later occurrence of an option replaces an earlier one;
// - -h and --help print the usage text on standard output and exit 0,
//   --version prints "NAME VERSION" and exits 0;
// - anything else (an unknown option, a missing value, an argument that is
//   no option) and a missing required option end the run with one line
//   "NAME: what is wrong; try 'NAME --help'" on standard error, status 1.
#pragma once

#include <string>
#include <vector>

#include "std/options.h"

// What a program says about itself in its usage text and messages.
struct ProgramInfo {
  const char *name;      // "htree_check": the usage line and every message begin with it
  const char *synopsis;  // the rest of the usage line: "--whgraph G --htree T"
  const char *version;   // "1.0"
};

// The exit status of a wrong command line.
const int kUsageStatus = 1;

// The options to read against: the registries, or tables of their own (tests).
struct OptTables {
  std::vector<OptInfo<bool>> *bools;
  std::vector<OptInfo<int>> *ints;
  std::vector<OptInfo<string>> *strings;
  static OptTables registries() { return {&bool_opts(), &int_opts(), &string_opts()}; }
};

// What reading a command line came to. Only `run` sets the option variables;
// the other outcomes leave every variable as it was.
struct StrictParse {
  enum Outcome { run, help, version, usage_error };
  Outcome outcome = run;
  string error;  // for usage_error: what is wrong, without the program's name
  std::vector<string> given_bools;  // for run: the on/off options given, either way
};

// Reads args (argv without its first element) against the tables. Scanning
// errors come first, whatever the position of --help; then --help, then
// --version; then the values, in the order on/off, int, string options
// (registry order within each), the first failure being the one reported.
StrictParse parse_options_strict(const std::vector<string> &args, const OptTables &tables);

// The usage text: "usage: NAME SYNOPSIS", one line per option in the layout
// of the tool's usage text, the lines of help and version, and a last line
// on the rules.
string strict_usage_text(const ProgramInfo &info, const OptTables &tables);

// Parses the command line into the variables of the registries (or of
// tables), or ends the run: status 0 after the usage text or the version,
// kUsageStatus after a usage error.
void OptProcessStrict(int argc, char **argv, const ProgramInfo &info);
void OptProcessStrict(int argc, char **argv, const ProgramInfo &info, const OptTables &tables);

// Whether the on/off option name was given (as --name or --noname) on the
// command line that OptProcessStrict read.
bool opt_given(const string &name);

// Ends the run with "NAME: what; try 'NAME --help'" on standard error and
// kUsageStatus, for command-line rules a program checks itself (one of two
// options required).
[[noreturn]] void strict_usage_error(const ProgramInfo &info, const string &what);
