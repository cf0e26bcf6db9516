#include "htree_tools/var_names.h"

#include <ctype.h>
#include <stdlib.h>

#include "std/check.h"
#include "std/input.h"

static std::vector<string> split_blanks(const string &s) {
  std::vector<string> words;
  size_t p = 0;
  for (;;) {
    size_t b = s.find_first_not_of(" \t\r\f\v", p);
    if (b == string::npos) return words;
    size_t e = s.find_first_of(" \t\r\f\v", b);
    if (e == string::npos) e = s.size();
    words.push_back(s.substr(b, e - b));
    p = e;
  }
}

static string trim(const string &s) {
  size_t b = s.find_first_not_of(" \t\r\f\v");
  if (b == string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\f\v") - b + 1);
}

// The largest vertex a "v=name" item may name. The bound keeps the files
// that are accepted as they are: the value may reach 100000000 before its
// last digit, so at most 1000000009.
static const int kMaxNamedVertex = 1000000009;

// The items of a "names:" line: "v=name" with the name plain or in double
// quotes (with \" \\ and \xNN inside), each put at its vertex v.
static bool indexed_names(const string &rest, std::vector<string> &names) {
  size_t p = 0, n = rest.size();
  for (;;) {
    while (p < n && isspace((unsigned char)rest[p])) p++;
    if (p == n) return true;
    size_t eq = rest.find('=', p);
    if (eq == string::npos || eq == p) return false;
    int v = 0;
    if (!parse_int(std::string_view(rest).substr(p, eq - p), v, IntSyntax::digits) ||
        v > kMaxNamedVertex)
      return false;
    p = eq + 1;
    string name;
    if (p < n && rest[p] == '"') {
      for (p++; p < n && rest[p] != '"'; p++) {
        if (rest[p] != '\\' || p + 1 == n) {
          name += rest[p];
        } else if (rest[p + 1] == 'x' && p + 3 < n && isxdigit((unsigned char)rest[p + 2]) &&
                   isxdigit((unsigned char)rest[p + 3])) {
          name += (char)strtol(rest.substr(p + 2, 2).c_str(), nullptr, 16);
          p += 3;
        } else {
          name += rest[++p];
        }
      }
      if (p == n) return false;
      p++;
    } else {
      while (p < n && !isspace((unsigned char)rest[p])) name += rest[p++];
    }
    if ((size_t)v >= names.size()) names.resize(v + 1);
    names[v] = name;
  }
}

void read_whgraph_names(const string &name, std::vector<string> &names, int &nv, int &k) {
  static const char kSig[] =
      "void read_whgraph_names(const string &, std::vector<string> &, int &, int &)";
  Input in(name.c_str(), HeaderLines::none);  // the '#' lines are what is read here
  names.clear();
  std::vector<string> indexed;
  string line;
  while (in->peek() == '#') {
    in->read_line(line);
    string rest = trim(line.substr(1));
    if (rest.compare(0, 10, "variables:") == 0) {
      std::vector<string> words = split_blanks(rest.substr(10));
      names.insert(names.end(), words.begin(), words.end());
    } else if (rest.compare(0, 6, "names:") == 0) {
      CHECK_WHY(kSig, indexed_names(rest.substr(6), indexed),
                "%s: line %d: a '# names:' line holds items v=name", name.c_str(),
                (int)(in->line() - in.first_line() + 1));
    }
  }
  // The counts after them, read as the whgraph reader reads them.
  int nh = 0;
  nv = k = 0;
  string why;
  bool header_read = read_int(*in, nv, why) && read_int(*in, nh, why) && read_int(*in, k, why);
  CHECK_WHY(kSig, header_read, "%s: no header \"nv nh k\" after the '#' lines", name.c_str());
  CHECK_WHY(kSig, names.empty() || indexed.empty(),
            "%s: both '# variables:' and '# names:' lines", name.c_str());
  if (names.empty()) names = indexed;
  CHECK_WHY(kSig, !names.empty(),
            "%s: no '# variables:' or '# names:' header line names the vertices", name.c_str());
}

void read_names_file(const string &name, std::vector<string> &names) {
  Input in(name.c_str(), HeaderLines::none);
  names.clear();
  string line;
  while (in->read_line(line)) names.push_back(trim(line));
}
