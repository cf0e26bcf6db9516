/*
 * Turns command-line words into option variables in two stages: the words are matched against a
 * flat list of names and their raw text collected, then the values are checked and finally stored
 * through the pointers in the tables. parse_options_strict neither prints nor exits; it returns an
 * outcome, and OptProcessStrict acts on it, returning to the caller only when the program should
 * run. The usage text is built from the same tables.
 */
#include "std/strict_options.h"

#include <stdio.h>

#include "std/check.h"
#include "std/input.h"

namespace {

// One name the command line may use.
struct Entry {
  enum Kind { on, off, int_value, string_value, help, version };
  string name;
  Kind kind;
  size_t index;  // into the table of its type
  bool takes_value() const { return kind == int_value || kind == string_value; }
};

// The names in the order of the usage text: each on/off option and its
// negation, the int options, the string options, help, version.
std::vector<Entry> entries_of(const OptTables &t) {
  std::vector<Entry> e;
  for (size_t i = 0; i < t.bools->size(); i++) {
    e.push_back({(*t.bools)[i].name, Entry::on, i});
    e.push_back({"no" + (*t.bools)[i].name, Entry::off, i});
  }
  for (size_t i = 0; i < t.ints->size(); i++) e.push_back({(*t.ints)[i].name, Entry::int_value, i});
  for (size_t i = 0; i < t.strings->size(); i++)
    e.push_back({(*t.strings)[i].name, Entry::string_value, i});
  // These two must stay last: parse_options_strict finds them by position, at size - 2 and size -
  // 1.
  e.push_back({"help", Entry::help, 0});
  e.push_back({"version", Entry::version, 0});
  return e;
}

// "--a", "--a and --b", "--a, --b and --c".
string name_list(const std::vector<const Entry *> &c) {
  string s;
  for (size_t i = 0; i < c.size(); i++) {
    if (i) s += i + 1 == c.size() ? " and " : ", ";
    s += "--" + c[i]->name;
  }
  return s;
}

// Optional sign and digits only: an integer, if not one in the range of int.
bool integer_syntax(const string &v) {
  // A sign is skipped only if something follows it: "-5" is scanned from the 5, while a lone "-"
  // stays at position 0 and fails the digit test. Only an empty string meets the next condition.
  size_t p = v.size() > 1 && (v[0] == '+' || v[0] == '-') ? 1 : 0;
  if (p == v.size()) return false;
  for (; p < v.size(); p++)
    if (v[p] < '0' || v[p] > '9') return false;
  return true;
}

StrictParse failure(const string &why) {
  StrictParse r;
  r.outcome = StrictParse::usage_error;
  r.error = why;
  return r;
}

}  // namespace

StrictParse parse_options_strict(const std::vector<string> &args, const OptTables &t) {
  std::vector<Entry> entries = entries_of(t);
  // The value of each entry (the last one given), and whether it was given.
  std::vector<string> vals(entries.size());
  std::vector<bool> given(entries.size(), false);
  const size_t help = entries.size() - 2, version = entries.size() - 1;

  for (size_t i = 0; i < args.size(); i++) {
    const string &a = args[i];
    // Taken before the single-dash test below, which would reject it as unrecognized. Scanning
    // goes on, so a mistake later in the line is still found.
    if (a == "-h") {
      given[help] = true;
      continue;
    }
    if (a == "--") {
      // The end of the options; what follows would be operands, and there are none.
      if (i + 1 < args.size()) return failure("unexpected argument " + quote_token(args[i + 1]));
      break;
    }
    if (a.compare(0, 2, "--") != 0) {
      // A lone "-" or an empty argument is no option and gets the other message.
      if (a.size() > 1 && a[0] == '-') return failure("unrecognized option " + quote_token(a));
      return failure("unexpected argument " + quote_token(a));
    }
    size_t eq = a.find('=');
    string written = a.substr(0, eq);  // "--name" as given, perhaps abbreviated
    string name = written.substr(2);
    const Entry *found = nullptr;
    std::vector<const Entry *> candidates;
    for (const Entry &e : entries) {
      // An exact match ends the search and overrides prefixes already collected, so an option
      // whose name begins another option's name can still be given.
      if (e.name == name) {
        found = &e;
        break;
      }
      // With on/off options debug and desc, "--de" collects both and is ambiguous, while "--deb"
      // collects debug alone. Negations are entries too, so "--nodeb" works likewise. The test for
      // an empty name matters for "--=x", which would otherwise fit every entry.
      if (!name.empty() && e.name.compare(0, name.size(), name) == 0) candidates.push_back(&e);
    }
    if (!found) {
      if (candidates.empty()) return failure("unrecognized option " + quote_token(written));
      if (candidates.size() > 1)
        return failure("option " + quote_token(written) + " is ambiguous: it fits " +
                       name_list(candidates));
      found = candidates[0];
    }
    // The subtraction gives the position shared by entries, vals and given. It relies on entries
    // not being changed after it is built, since found points into it.
    size_t at = found - entries.data();
    if (!found->takes_value()) {
      if (eq != string::npos)
        return failure("option --" + found->name + " takes no value (" + quote_token(a) + ")");
      given[at] = true;
      // Any non-empty text would do: value_of takes an empty value for an option not given.
      vals[at] = "1";
    } else if (eq != string::npos) {
      given[at] = true;
      // An empty value also replaces an earlier one: after "--size=5 --size=" the option size
      // counts as not given.
      vals[at] = a.substr(eq + 1);
    } else {
      if (i + 1 == args.size()) return failure("option --" + found->name + " needs a value");
      given[at] = true;
      // The next word is taken whatever it looks like, so "--name --help" gives a string option
      // name the value "--help" and asks for no help.
      vals[at] = args[++i];
    }
  }

  StrictParse r;
  // Returning here skips the checks below, so help and version work without the required options.
  if (given[help]) {
    r.outcome = StrictParse::help;
    return r;
  }
  if (given[version]) {
    r.outcome = StrictParse::version;
    return r;
  }

  // Every value is checked before any variable is set.
  auto value_of = [&](Entry::Kind kind, size_t index) -> const string * {
    // The index alone is not unique: it counts within one table, and an option and its negation
    // share it, so the kind must match too.
    for (size_t e = 0; e < entries.size(); e++)
      if (entries[e].kind == kind && entries[e].index == index)
        return given[e] && !vals[e].empty() ? &vals[e] : nullptr;
    return nullptr;
  };
  std::vector<int> bool_set(t.bools->size(), -1);  // -1 not given, else the value
  for (size_t i = 0; i < t.bools->size(); i++) {
    const OptInfo<bool> &o = (*t.bools)[i];
    bool yes = value_of(Entry::on, i), no = value_of(Entry::off, i);
    if (yes && no) return failure("both --" + o.name + " and --no" + o.name + " given");
    if (o.required && !yes && !no) return failure("missing option --" + o.name + " or --no" + o.name);
    if (yes || no) bool_set[i] = yes ? 1 : 0;
  }
  // The flag keeps a given 0 apart from an option that was not given.
  std::vector<std::pair<bool, int>> int_set(t.ints->size(), {false, 0});
  for (size_t i = 0; i < t.ints->size(); i++) {
    const OptInfo<int> &o = (*t.ints)[i];
    const string *v = value_of(Entry::int_value, i);
    if (!v) {
      if (o.required) return failure("missing option --" + o.name);
      continue;
    }
    int x = 0;
    // Once parse_int has refused the text, integer_syntax only picks the wording: "99999999999" is
    // all digits and so out of range, "12x" is not an integer.
    if (!parse_int(*v, x, IntSyntax::whole))
      return failure("option --" + o.name + ": " + quote_token(*v) +
                     (integer_syntax(*v) ? " is out of range" : " is not an integer"));
    int_set[i] = {true, x};
  }
  for (size_t i = 0; i < t.strings->size(); i++) {
    const OptInfo<string> &o = (*t.strings)[i];
    if (o.required && !value_of(Entry::string_value, i))
      return failure("missing option --" + o.name);
  }

  r.given_bools.clear();
  for (size_t i = 0; i < t.bools->size(); i++)
    if (bool_set[i] != -1) {
      *(*t.bools)[i].var = bool_set[i] == 1;
      // The plain name is recorded for either form, so opt_given("debug") is true after --nodebug
      // as well.
      r.given_bools.push_back((*t.bools)[i].name);
    }
  for (size_t i = 0; i < t.ints->size(); i++)
    if (int_set[i].first) *(*t.ints)[i].var = int_set[i].second;
  for (size_t i = 0; i < t.strings->size(); i++)
    if (const string *v = value_of(Entry::string_value, i)) *(*t.strings)[i].var = *v;
  return r;
}

string strict_usage_text(const ProgramInfo &info, const OptTables &t) {
  string s = string("usage: ") + info.name + " " + info.synopsis + "\n";
  char buf[128];
  auto line = [&](const char *head, const string &name, const string &desc, bool required,
                  const string &def, bool show_def) {
    // The buffer holds only the marker and the name, which is cut if too long; the description is
    // appended to the string, so its length is not limited.
    snprintf(buf, sizeof buf, head, required ? '*' : ' ', name.c_str());
    s += buf + desc;
    if (show_def && !required) s += " [" + def + "]";
    s += "\n";
  };
  // The default shown is whatever the variable holds now, so the text must be made before values
  // are stored. The heads align because a name of 13 columns plus the 7 characters of " <int> "
  // equals the 20 columns used here.
  for (auto &o : *t.bools)
    line(" %c%-20s: ", o.name, o.desc, o.required, *o.var ? "true" : "false", true);
  for (auto &o : *t.ints)
    line(" %c%-13s <int> : ", o.name, o.desc, o.required, std::to_string(*o.var), true);
  for (auto &o : *t.strings) line(" %c%-13s <str> : ", o.name, o.desc, o.required, *o.var, true);
  line(" %c%-20s: ", "help", "this text (also -h)", false, "", false);
  line(" %c%-20s: ", "version", string("prints \"") + info.name + " " + info.version + "\"",
       false, "", false);
  s += "* marks a required option; a prefix that fits one option only will do";
  if (!t.bools->empty()) s += "; --noNAME turns NAME off";
  s += "\n";
  return s;
}

void strict_usage_error(const ProgramInfo &info, const string &what) {
  // Flushed first so that earlier output precedes the message when both streams go to the same
  // place.
  fflush(stdout);
  fprintf(stderr, "%s: %s; try '%s --help'\n", info.name, what.c_str(), info.name);
  end_run(kUsageStatus);
}

// The on/off options of the last command line read by OptProcessStrict.
static std::vector<string> given_on_command_line;

bool opt_given(const string &name) {
  // The list is filled only by a successful OptProcessStrict; asked before that, the answer is
  // false for every name.
  for (auto &g : given_on_command_line)
    if (g == name) return true;
  return false;
}

void OptProcessStrict(int argc, char **argv, const ProgramInfo &info, const OptTables &tables) {
  // With argc 0 both ends are argv itself, giving an empty list; skipping a program name that is
  // not there would start the range past its end.
  std::vector<string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  StrictParse r = parse_options_strict(args, tables);
  switch (r.outcome) {
    case StrictParse::run:
      given_on_command_line = r.given_bools;
      return;
    case StrictParse::help:
      fputs(strict_usage_text(info, tables).c_str(), stdout);
      break;
    case StrictParse::version:
      printf("%s %s\n", info.name, info.version);
      break;
    case StrictParse::usage_error:
      // No break is needed, as strict_usage_error does not return.
      strict_usage_error(info, r.error);
  }
  // The text must reach its reader for status 0 to be true.
  CHECK_WHY("void OptProcessStrict(int, char **, const ProgramInfo &, const OptTables &)",
            fflush(stdout) == 0 && !ferror(stdout), "cannot write standard output");
  end_run(0);
}

void OptProcessStrict(int argc, char **argv, const ProgramInfo &info) {
  OptProcessStrict(argc, argv, info, OptTables::registries());
}
