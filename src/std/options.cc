/*
 * Keeps three registries of typed options and applies a command line to the variables they point
 * to. An option must be registered before OptProcess runs, which builds its GetOpt table from the
 * registries. Parse gathers the values as text; OptProcess then stores on/off options, ints and
 * strings, in that order. An empty text counts as not given.
 */
#include "std/options.h"

#include <getopt.h>
#include <stdio.h>

#include "std/check.h"
#include "std/input.h"

// A function-local static is built on first use, so options can register during static
// initialization, whatever the order of the files.
std::vector<OptInfo<bool>> &bool_opts() {
  static std::vector<OptInfo<bool>> r;
  return r;
}
std::vector<OptInfo<int>> &int_opts() {
  static std::vector<OptInfo<int>> r;
  return r;
}
std::vector<OptInfo<string>> &string_opts() {
  static std::vector<OptInfo<string>> r;
  return r;
}

// Keeps only the address and leaves *var alone; the default takes effect when the caller stores
// the returned value.
bool opt_define_bool_wrap(const string &name, bool *var, bool def, const string &desc,
                          bool required) {
  bool_opts().push_back({name, var, desc, required});
  return def;
}

int opt_define_int_wrap(const string &name, int *var, int def, const string &desc,
                        bool required) {
  int_opts().push_back({name, var, desc, required});
  return def;
}

string opt_define_string_wrap(const string &name, string *var, const string &def,
                              const string &desc, bool required) {
  string_opts().push_back({name, var, desc, required});
  return def;
}

void missing_parameter(const string &name) {
  fprintf(stderr, "missing parameter `%s'\n", name.c_str());
  end_run(1);
}

void GetOpt::Parse(int argc, char **argv) {
  std::vector<struct option> table;
  for (auto &o : opts)
    table.push_back({o.first.c_str(), o.second ? required_argument : no_argument, nullptr, 0});
  table.push_back({nullptr, 0, nullptr, 0});
  vals.assign(opts.size(), string());
  optind = 0;  // a fresh scan, also when a process parses more than once
  for (;;) {
    int index = 0;
    // Entries have a null flag and val 0, so a recognized option returns 0 and sets index, which
    // fits opts because the table has the same order. An unknown one returns '?' and fails the
    // check.
    int status = getopt_long(argc, argv, "", table.data(), &index);
    if (status == -1) break;
    CHECK("void GetOpt::Parse(int, char **)", status == 0);
    // A repeated option keeps its last value.
    vals[index] = opts[index].second ? string(optarg) : string("1");
  }
}

string GetOpt::Get(const string &name, const string &fallback) const {
  for (size_t i = 0; i < opts.size(); i++)
    if (opts[i].first == name) return vals[i].empty() ? fallback : vals[i];
  return fallback;
}

int GetOpt::GetInt(const string &name) const {
  string v = Get(name, "");
  if (v.empty()) missing_parameter(name);
  int x = 0;
  // Text after the digits is ignored: '12x' gives 12, while 'x12' fails the check.
  int r = parse_int(v, x, IntSyntax::leading) ? 1 : 0;  // numbers read, as "%d" counts
  CHECK_WHY("int GetOpt::GetInt(const string &)", r == 1, "option %s: '%s' is not a number",
            name.c_str(), v.c_str());
  return x;
}

// The on/off options named on the command line.
static std::vector<string> &given_bools() {
  static std::vector<string> r;
  return r;
}

// Also true when the --no form was given; covers the latest OptProcess call only.
bool opt_given(const string &name) {
  for (auto &g : given_bools())
    if (g == name) return true;
  return false;
}

static void usage(const char *prog) {
  printf("usage: %s\n", prog);
  for (auto &o : bool_opts()) {
    printf(" %c%-20s: %s", o.required ? '*' : ' ', o.name.c_str(), o.desc.c_str());
    if (!o.required) printf(" [%s]", *o.var ? "true" : "false");
    printf("\n");
  }
  for (auto &o : int_opts()) {
    printf(" %c%-13s <int> : %s", o.required ? '*' : ' ', o.name.c_str(), o.desc.c_str());
    if (!o.required) printf(" [%d]", *o.var);
    printf("\n");
  }
  for (auto &o : string_opts()) {
    printf(" %c%-13s <str> : %s", o.required ? '*' : ' ', o.name.c_str(), o.desc.c_str());
    if (!o.required) printf(" [%s]", o.var->c_str());
    printf("\n");
  }
}

void OptProcess(int argc, char **argv) {
  static const char kSig[] = "void OptProcess(int, char **)";
  GetOpt g;
  for (auto &o : bool_opts()) {
    g.Add(o.name, false);
    g.Add("no" + o.name, false);
  }
  for (auto &o : int_opts()) g.Add(o.name, true);
  for (auto &o : string_opts()) g.Add(o.name, true);
  g.Add("help", false);
  g.Parse(argc, argv);
  given_bools().clear();

  // Handled before any assignment, so usage shows the values held before this command line, and
  // missing required options do not matter.
  if (!g.Get("help", "").empty()) {
    usage(argv[0]);
    end_run(1);
  }
  for (auto &o : bool_opts()) {
    bool yes = !g.Get(o.name, "").empty();
    bool no = !g.Get("no" + o.name, "").empty();
    CHECK(kSig, !o.required || (yes || no));
    CHECK_WHY(kSig, !yes || !no, "both --%s and --no%s given", o.name.c_str(), o.name.c_str());
    if (yes) *o.var = true;
    if (no) *o.var = false;
    if (yes || no) given_bools().push_back(o.name);
  }
  // A required option reaches GetInt even when empty, because GetInt ends the run for a missing
  // one.
  for (auto &o : int_opts())
    if (o.required || !g.Get(o.name, "").empty()) *o.var = g.GetInt(o.name);
  for (auto &o : string_opts()) {
    // With the current value as fallback, an absent option leaves the variable unchanged.
    if (!o.required) {
      *o.var = g.Get(o.name, *o.var);
    } else {
      string v = g.Get(o.name, "");
      if (v.empty()) missing_parameter(o.name);
      *o.var = v;
    }
  }
}
