// Typed options that register themselves at start-up, and the command-line
// parser that fills them.
//
// An option is a global initialised with the result of a definition call:
//   bool log_debug = opt_define_bool_wrap("debug", &log_debug, true, "...", false);
// The call records {name, address, description, required} in the registry of
// its type and returns the default, which becomes the variable's value.
#pragma once

#include <string>
#include <utility>
#include <vector>

using std::string;

template <class T>
struct OptInfo {
  string name;
  T *var;
  string desc;
  bool required;
};

// The registries, one per type, in the order of definition. They are
// function-local so that they exist before the first definition, whatever
// the order in which globals of different files are constructed.
std::vector<OptInfo<bool>> &bool_opts();
std::vector<OptInfo<int>> &int_opts();
std::vector<OptInfo<string>> &string_opts();

bool opt_define_bool_wrap(const string &name, bool *var, bool def, const string &desc,
                          bool required);
int opt_define_int_wrap(const string &name, int *var, int def, const string &desc,
                        bool required);
string opt_define_string_wrap(const string &name, string *var, const string &def,
                              const string &desc, bool required);

// Collects the values of long options with getopt_long.
class GetOpt {
 public:
  void Add(const string &name, bool takes_value) { opts.push_back({name, takes_value}); }
  void Parse(int argc, char **argv);
  // The value of the option name if it was given and is not empty, else fallback.
  string Get(const string &name, const string &fallback) const;
  // The option's value read as "%d" reads it (parse_int's leading syntax); a
  // missing one ends the run with the missing-parameter message, one that
  // does not begin with a number fails "r == 1".
  int GetInt(const string &name) const;

 private:
  std::vector<std::pair<string, bool>> opts;
  std::vector<string> vals;
};

// Parses the command line into the option variables, or ends the run with
// the usage text (status 1), a missing-parameter message (status 1) or a
// failed check.
void OptProcess(int argc, char **argv);

// Whether the last OptProcess saw --name or --noname for the on/off option
// name, for a program whose default depends on other options.
bool opt_given(const string &name);

// Prints "missing parameter `name'" on standard error and exits with status 1.
[[noreturn]] void missing_parameter(const string &name);
