// greedy_htree's command line: getopt_long over the table, with the checks
// and the usage text the tool has always had. Every message and status here
// is part of the tool's described behaviour.
#include <getopt.h>
#include <stdio.h>

#include <utility>

#include "base/input.h"
#include "base/options.h"

namespace {

// The options of one kind, in the order declared.
std::vector<Option *> of_kind(Options &t, Option::Kind kind) {
  std::vector<Option *> r;
  for (Option &o : t.all())
    if (o.kind == kind) r.push_back(&o);
  return r;
}

Error missing_parameter(const std::string &name) {
  Error e = usage_error("missing parameter `" + name + "'");
  e.site = CheckSite::missing_parameter;
  return e;
}

// Collects the values of long options with getopt_long: the value of each
// entry, empty while it was not given ("1" for an entry without a value).
struct GetOpt {
  std::vector<std::pair<std::string, bool>> opts;
  std::vector<std::string> vals;

  void add(const std::string &name, bool takes_value) { opts.push_back({name, takes_value}); }
  Status parse(int argc, char **argv) {
    std::vector<struct option> table;
    for (auto &o : opts)
      table.push_back({o.first.c_str(), o.second ? required_argument : no_argument, nullptr, 0});
    table.push_back({nullptr, 0, nullptr, 0});
    vals.assign(opts.size(), std::string());
    optind = 0;  // a fresh scan, also when a process parses more than once
    for (;;) {
      int index = 0;
      int status = getopt_long(argc, argv, "", table.data(), &index);
      if (status == -1) break;
      if (status != 0) {
        Error e = usage_error("unrecognized or incomplete option");
        e.kind = Error::input;  // a failed check, exit status 2
        e.site = CheckSite::option_scan;
        return e;
      }
      vals[index] = opts[index].second ? std::string(optarg) : std::string("1");
    }
    return Status();
  }
  // The value of the option name if it was given and is not empty, else fallback.
  std::string get(const std::string &name, const std::string &fallback) const {
    for (size_t i = 0; i < opts.size(); i++)
      if (opts[i].first == name) return vals[i].empty() ? fallback : vals[i];
    return fallback;
  }
};

}  // namespace

Status parse_tool_options(int argc, char **argv, Options &t, ParseOutcome &outcome) {
  outcome = ParseOutcome::run;
  std::vector<Option *> bools = of_kind(t, Option::flag), ints = of_kind(t, Option::integer),
                        strings = of_kind(t, Option::text);
  GetOpt g;
  for (Option *o : bools) {
    g.add(o->name, false);
    g.add("no" + o->name, false);
  }
  for (Option *o : ints) g.add(o->name, true);
  for (Option *o : strings) g.add(o->name, true);
  g.add("help", false);
  TRY(g.parse(argc, argv));

  if (!g.get("help", "").empty()) {
    outcome = ParseOutcome::help;
    return Status();
  }
  for (Option *o : bools) {
    bool yes = !g.get(o->name, "").empty();
    bool no = !g.get("no" + o->name, "").empty();
    if (o->is_required && !yes && !no) {
      Error e = usage_error("missing option --" + o->name + " or --no" + o->name);
      e.kind = Error::input;
      e.site = CheckSite::option_bool_needed;
      return e;
    }
    if (yes && no) {
      Error e = usage_error("both --" + o->name + " and --no" + o->name + " given");
      e.kind = Error::input;
      e.site = CheckSite::option_bool_both;
      return e;
    }
    if (yes) *(bool *)o->var = true;
    if (no) *(bool *)o->var = false;
    o->given = yes || no;
  }
  for (Option *o : ints) {
    std::string v = g.get(o->name, "");
    if (v.empty()) {
      if (o->is_required) return missing_parameter(o->name);
      continue;
    }
    int x = 0;
    if (!parse_int(v, x, IntSyntax::leading)) {  // "%d" converts no number
      Error e = usage_error("option " + o->name + ": '" + v + "' is not a number");
      e.kind = Error::input;
      e.site = CheckSite::option_int;
      return e;
    }
    *(int *)o->var = x;
    o->given = true;
  }
  for (Option *o : strings) {
    std::string v = g.get(o->name, "");
    if (v.empty()) {
      if (o->is_required) return missing_parameter(o->name);
      continue;
    }
    *(std::string *)o->var = v;
    o->given = true;
  }
  return Status();
}

std::string tool_usage_text(const Options &opts, const char *prog) {
  Options &t = const_cast<Options &>(opts);
  std::string s = strf("usage: %s\n", prog);
  for (Option *o : of_kind(t, Option::flag)) {
    s += strf(" %c%-20s: %s", o->is_required ? '*' : ' ', o->name.c_str(), o->help.c_str());
    if (!o->is_required) s += strf(" [%s]", *(bool *)o->var ? "true" : "false");
    s += "\n";
  }
  for (Option *o : of_kind(t, Option::integer)) {
    s += strf(" %c%-13s <int> : %s", o->is_required ? '*' : ' ', o->name.c_str(), o->help.c_str());
    if (!o->is_required) s += strf(" [%d]", *(int *)o->var);
    s += "\n";
  }
  for (Option *o : of_kind(t, Option::text)) {
    s += strf(" %c%-13s <str> : %s", o->is_required ? '*' : ' ', o->name.c_str(), o->help.c_str());
    if (!o->is_required) s += strf(" [%s]", ((std::string *)o->var)->c_str());
    s += "\n";
  }
  return s;
}
