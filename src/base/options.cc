#include "base/options.h"

#include <errno.h>
#include <float.h>
#include <inttypes.h>
#include <stdlib.h>

#include <charconv>

#include "base/input.h"
#include "base/numbers.h"
#include "base/text.h"

Option &Options::add(const char *name, Option::Kind kind, void *var, const char *help) {
  Option o;
  o.name = name;
  o.kind = kind;
  o.var = var;
  o.help = help;
  opts_.push_back(std::move(o));
  return opts_.back();
}

Option &Options::flag(const char *name, bool *var, const char *help) {
  Option &o = add(name, Option::flag, var, help);
  if (*var) o.default_text = "on";
  return o;
}

Option &Options::add_integer(const char *name, Option::Kind kind, void *var, int64_t value,
                             int64_t min, int64_t max, const char *help) {
  Option &o = add(name, kind, var, help);
  o.imin = min;
  o.imax = max;
  o.value_name = "N";
  o.default_text = std::to_string(value);
  return o;
}

Option &Options::integer(const char *name, int *var, int min, int max, const char *help) {
  return add_integer(name, Option::integer, var, *var, min, max, help);
}

Option &Options::int64(const char *name, int64_t *var, int64_t min, int64_t max, const char *help) {
  return add_integer(name, Option::int64, var, *var, min, max, help);
}

Option &Options::uint64(const char *name, uint64_t *var, uint64_t max, const char *help) {
  Option &o = add(name, Option::uint64, var, help);
  o.umax = max;
  o.value_name = "N";
  o.default_text = std::to_string(*var);
  return o;
}

Option &Options::real(const char *name, double *var, double min, double max, const char *help) {
  Option &o = add(name, Option::real, var, help);
  o.dmin = min;
  o.dmax = max;
  o.value_name = "X";
  o.default_text = num(*var);
  return o;
}

Option &Options::text(const char *name, std::string *var, const char *help) {
  Option &o = add(name, Option::text, var, help);
  o.value_name = "FILE";
  o.default_text = *var;
  return o;
}

Option &Options::choice(const char *name, std::string *var, std::vector<std::string> choices,
                        const char *help) {
  Option &o = add(name, Option::choice, var, help);
  o.choices = std::move(choices);
  o.value_name.clear();
  for (size_t i = 0; i < o.choices.size(); i++) o.value_name += (i ? "|" : "") + o.choices[i];
  o.default_text = *var;
  return o;
}

bool Options::given(const std::string &name) const {
  for (const Option &o : opts_)
    if (o.name == name) return o.given;
  return false;
}

namespace {

// One name the command line may use.
struct Entry {
  enum Kind { on, off, valued, help, version };
  std::string name;
  Kind kind;
  size_t index;  // into the options
};

std::vector<Entry> entries_of(const Options &t) {
  std::vector<Entry> e;
  for (size_t i = 0; i < t.all().size(); i++) {
    const Option &o = t.all()[i];
    std::vector<std::string> names = {o.name};
    names.insert(names.end(), o.aliases.begin(), o.aliases.end());
    for (const std::string &n : names) {
      if (o.kind == Option::flag) {
        e.push_back({n, Entry::on, i});
        e.push_back({"no" + n, Entry::off, i});
        e.push_back({"no-" + n, Entry::off, i});  // --no-per-row reads better than --noper-row
      } else {
        e.push_back({n, Entry::valued, i});
      }
    }
  }
  e.push_back({"help", Entry::help, 0});
  e.push_back({"version", Entry::version, 0});
  return e;
}

// "--a", "--a and --b", "--a, --b and --c".
std::string name_list(const std::vector<const Entry *> &c) {
  std::string s;
  for (size_t i = 0; i < c.size(); i++) {
    if (i) s += i + 1 == c.size() ? " and " : ", ";
    s += "--" + c[i]->name;
  }
  return s;
}

// Optional sign and digits only: an integer, if perhaps not one in range.
bool integer_syntax(const std::string &v) {
  size_t p = v.size() > 1 && (v[0] == '+' || v[0] == '-') ? 1 : 0;
  if (p == v.size()) return false;
  for (; p < v.size(); p++)
    if (v[p] < '0' || v[p] > '9') return false;
  return true;
}

// A bound as people write it ("1000000"), or exactly where that reads back
// as another number (the largest double).
std::string bound_text(double x) {
  std::string t = num(x);
  return strtod(t.c_str(), nullptr) == x ? t : exact(x);
}

std::string range_text(const Option &o) {
  switch (o.kind) {
    case Option::integer:
    case Option::int64: return std::to_string(o.imin) + " to " + std::to_string(o.imax);
    case Option::uint64: return "0 to " + std::to_string(o.umax);
    case Option::real:
      return (o.dmin_open ? "above " : "from ") + bound_text(o.dmin) +
             (o.dmin_open ? " up to " : " to ") + bound_text(o.dmax);
    default: return "";
  }
}

// Reads the value of o from v into the variable, or says what is wrong.
bool convert(const Option &o, const std::string &v, bool set, std::string &why) {
  const std::string head = "option --" + o.name + ": " + quote_name(v);
  switch (o.kind) {
    case Option::integer:
    case Option::int64: {
      int64_t x = 0;
      const char *b = v.data(), *e = b + v.size();
      if (b != e && *b == '+') b++;
      auto r = std::from_chars(b, e, x);
      bool syntax = integer_syntax(v);
      if (!syntax || r.ptr != e || r.ec != std::errc() || x < o.imin || x > o.imax) {
        why = head + (syntax ? " is out of range (" + range_text(o) + ")" : " is not an integer");
        return false;
      }
      if (set) {
        if (o.kind == Option::integer)
          *(int *)o.var = (int)x;
        else
          *(int64_t *)o.var = x;
      }
      return true;
    }
    case Option::uint64: {
      uint64_t x = 0;
      const char *b = v.data(), *e = b + v.size();
      if (b != e && *b == '+') b++;  // as for the other integers
      bool digits = b != e && std::string_view(b, e - b).find_first_not_of("0123456789") ==
                                  std::string_view::npos;
      auto r = std::from_chars(b, e, x);
      if (!digits || r.ptr != e || r.ec != std::errc() || x > o.umax) {
        why = head + (digits || integer_syntax(v) ? " is out of range (" + range_text(o) + ")"
                                                  : " is not a whole number");
        return false;
      }
      if (set) *(uint64_t *)o.var = x;
      return true;
    }
    case Option::real: {
      double x = 0;
      if (!parse_double(v, x) || x != x) {
        why = head + " is not a number";
        return false;
      }
      bool low = o.dmin_open ? !(x > o.dmin) : !(x >= o.dmin);
      if (low || !(x <= o.dmax)) {
        const bool any = o.dmin == -DBL_MAX && o.dmax == DBL_MAX;
        why = head + (any ? " is not a finite number" : " is out of range (" + range_text(o) + ")");
        return false;
      }
      if (set) *(double *)o.var = x;
      return true;
    }
    case Option::choice: {
      for (const std::string &c : o.choices)
        if (c == v) {
          if (set) *(std::string *)o.var = v;
          return true;
        }
      std::string list;
      for (size_t i = 0; i < o.choices.size(); i++)
        list += (i ? (i + 1 == o.choices.size() ? " or " : ", ") : "") + o.choices[i];
      why = head + " is not one of " + list;
      return false;
    }
    case Option::text:
      if (set) *(std::string *)o.var = v;
      return true;
    case Option::flag: break;
  }
  return true;
}

}  // namespace

Status parse_options(const std::vector<std::string> &args, Options &t, ParseOutcome &outcome) {
  outcome = ParseOutcome::run;
  std::vector<Entry> entries = entries_of(t);
  std::deque<Option> &opts = t.all();
  // By option: the last value given (or "1"/"0" for a flag), and whether
  // either form of a flag was given.
  std::vector<std::string> vals(opts.size());
  std::vector<bool> given(opts.size(), false), on(opts.size(), false), off(opts.size(), false);
  bool help = false, version = false;

  for (size_t i = 0; i < args.size(); i++) {
    const std::string &a = args[i];
    if (a == "-h") {
      help = true;
      continue;
    }
    if (a == "--") {
      // The end of the options; what follows would be operands, and there are none.
      if (i + 1 < args.size()) return usage_error("unexpected argument " + quote_name(args[i + 1]));
      break;
    }
    if (a.compare(0, 2, "--") != 0) {
      if (a.size() > 1 && a[0] == '-') return usage_error("unrecognized option " + quote_name(a));
      return usage_error("unexpected argument " + quote_name(a));
    }
    size_t eq = a.find('=');
    std::string written = a.substr(0, eq);  // "--name" as given, perhaps abbreviated
    std::string name = written.substr(2);
    const Entry *found = nullptr;
    std::vector<const Entry *> candidates;
    for (const Entry &e : entries) {
      if (e.name == name) {
        found = &e;
        break;
      }
      if (!name.empty() && e.name.compare(0, name.size(), name) == 0) candidates.push_back(&e);
    }
    if (!found) {
      // A prefix of an option and of its alias fits one option.
      bool one = !candidates.empty();
      for (const Entry *c : candidates)
        one = one && c->kind == candidates[0]->kind && c->index == candidates[0]->index &&
              c->kind != Entry::help && c->kind != Entry::version;
      if (candidates.empty()) return usage_error("unrecognized option " + quote_name(written));
      if (candidates.size() > 1 && !one)
        return usage_error("option " + quote_name(written) + " is ambiguous: it fits " +
                           name_list(candidates));
      found = candidates[0];
    }
    switch (found->kind) {
      case Entry::help:
      case Entry::version:
      case Entry::on:
      case Entry::off:
        if (eq != std::string::npos)
          return usage_error("option --" + found->name + " takes no value (" + quote_name(a) + ")");
        if (found->kind == Entry::help) help = true;
        if (found->kind == Entry::version) version = true;
        if (found->kind == Entry::on) on[found->index] = true;
        if (found->kind == Entry::off) off[found->index] = true;
        break;
      case Entry::valued: {
        std::string v;
        if (eq != std::string::npos) {
          v = a.substr(eq + 1);
        } else {
          if (i + 1 == args.size())
            return usage_error("option --" + found->name + " needs a value");
          v = args[++i];
        }
        if (v.empty())
          return usage_error("option --" + found->name + " needs a value, not an empty one");
        given[found->index] = true;
        vals[found->index] = v;
        break;
      }
    }
  }

  if (help) {
    outcome = ParseOutcome::help;
    return Status();
  }
  if (version) {
    outcome = ParseOutcome::version;
    return Status();
  }

  // Every value is checked, in the order declared, before any is set.
  std::string why;
  for (size_t i = 0; i < opts.size(); i++) {
    const Option &o = opts[i];
    if (o.kind == Option::flag) {
      if (on[i] && off[i]) return usage_error("both --" + o.name + " and --no" + o.name + " given");
      if (o.is_required && !on[i] && !off[i])
        return usage_error("missing option --" + o.name + " or --no" + o.name);
      continue;
    }
    if (!given[i]) {
      if (o.is_required) return usage_error("missing option --" + o.name);
      continue;
    }
    if (!convert(o, vals[i], false, why)) return usage_error(why);
  }
  for (size_t i = 0; i < opts.size(); i++) {
    Option &o = opts[i];
    if (o.kind == Option::flag) {
      o.given = on[i] || off[i];
      if (o.given) *(bool *)o.var = on[i];
    } else {
      o.given = given[i];
      if (o.given) (void)convert(o, vals[i], true, why);
    }
  }
  return Status();
}

Status parse_options(int argc, char **argv, Options &opts, ParseOutcome &outcome) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  return parse_options(args, opts, outcome);
}

std::string usage_text(const Options &t) {
  std::string s = std::string("usage: ") + t.info().name + " " + t.info().synopsis + "\n\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Option &o : t.all()) {
    std::string left = "--" + o.name;
    if (o.kind != Option::flag) left += " " + o.value_name;
    std::string right = o.help;
    if (o.is_required)
      right += " (required)";
    else if (!o.default_text.empty())
      right += " (default: " + o.default_text + ")";
    for (const std::string &a : o.aliases) right += "; also --" + a;
    rows.push_back({left, right});
  }
  rows.push_back({"-h, --help", "this text"});
  rows.push_back(
      {"--version", std::string("print \"") + t.info().name + " " + t.info().version + "\""});
  size_t width = 0;
  for (auto &r : rows) width = std::max(width, r.first.size());
  width = std::min<size_t>(width, 26);
  for (auto &r : rows) {
    std::string left = "  " + r.first;
    if (r.first.size() > width)
      left += "\n" + std::string(width + 4, ' ');
    else
      left += std::string(width - r.first.size() + 2, ' ');
    s += left + r.second + "\n";
  }
  bool any_flag = false;
  for (const Option &o : t.all()) any_flag = any_flag || o.kind == Option::flag;
  s += "\nA prefix that fits one option only will do";
  s += any_flag ? "; --noNAME (or --no-NAME) turns NAME off.\n" : ".\n";
  return s;
}
