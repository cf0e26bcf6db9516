#include "htree_tools/var_names.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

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

// A name given with its vertex, and the line of the file that gives it.
struct IndexedName {
  int v;
  string name;
  int line;
};

// The items of a "names:" line: "v=name" with the name plain or in double
// quotes (with \" \\ and \xNN inside), appended in the order given. They
// are kept as read, not stored at their vertex: the vertex may be any int
// until the counts after the '#' lines say what nv is.
static bool indexed_names(const string &rest, int line, std::vector<IndexedName> &items) {
  size_t p = 0, n = rest.size();
  for (;;) {
    while (p < n && isspace((unsigned char)rest[p])) p++;
    if (p == n) return true;
    size_t eq = rest.find('=', p);
    if (eq == string::npos || eq == p) return false;
    int v = 0;
    if (!parse_int(std::string_view(rest).substr(p, eq - p), v, IntSyntax::digits)) return false;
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
    items.push_back({v, std::move(name), line});
  }
}

// The names of vertices 0 to m-1 from the items, a later item for a vertex
// replacing an earlier one. Every vertex must lie below nv, and the vertices
// named must be 0 to m-1 without a gap.
static void place_names(const string &file, const std::vector<IndexedName> &items, int nv,
                        std::vector<string> &names) {
  static const char kSig[] =
      "void place_names(const string &, const std::vector<IndexedName> &, int, "
      "std::vector<string> &)";
  std::vector<const IndexedName *> order;
  for (const IndexedName &it : items) {
    CHECK_WHY(kSig, it.v < nv, "%s: line %d: a name for vertex %d, but nv = %d", file.c_str(),
              it.line, it.v, nv);
    order.push_back(&it);
  }
  // By vertex; for one vertex the last item given comes last.
  std::stable_sort(order.begin(), order.end(),
                   [](const IndexedName *a, const IndexedName *b) { return a->v < b->v; });
  names.clear();
  for (size_t i = 0; i < order.size(); i++) {
    if (i + 1 < order.size() && order[i + 1]->v == order[i]->v) continue;
    CHECK_WHY(kSig, order[i]->v == (int)names.size(), "%s: no name for vertex %d",
              file.c_str(), (int)names.size());
    names.push_back(order[i]->name);
  }
}

void read_whgraph_names(const string &name, std::vector<string> &names, int &nv, int &k) {
  static const char kSig[] =
      "void read_whgraph_names(const string &, std::vector<string> &, int &, int &)";
  Input in(name.c_str(), HeaderLines::none);  // the '#' lines are what is read here
  names.clear();
  std::vector<IndexedName> indexed;
  string line;
  while (in->peek() == '#') {
    in->read_line(line);
    CHECK_WHY(kSig, !in->read_error(), "cannot read '%s': %s", name.c_str(),
              strerror(in->read_errno()));
    string rest = trim(line.substr(1));
    if (rest.compare(0, 10, "variables:") == 0) {
      std::vector<string> words = split_blanks(rest.substr(10));
      names.insert(names.end(), words.begin(), words.end());
    } else if (rest.compare(0, 6, "names:") == 0) {
      int at = (int)(in->line() - in.first_line() + 1);
      CHECK_WHY(kSig, indexed_names(rest.substr(6), at, indexed),
                "%s: line %d: a '# names:' line holds items v=name", name.c_str(), at);
    }
  }
  CHECK_WHY(kSig, !in->read_error(), "cannot read '%s': %s", name.c_str(),
            strerror(in->read_errno()));
  // The counts after them, read as the whgraph reader reads them.
  int nh = 0;
  nv = k = 0;
  string why;
  bool header_read = read_int(*in, nv, why) && read_int(*in, nh, why) && read_int(*in, k, why);
  CHECK_WHY(kSig, header_read, "%s: no header \"nv nh k\" after the '#' lines", name.c_str());
  CHECK_WHY(kSig, names.empty() || indexed.empty(),
            "%s: both '# variables:' and '# names:' lines", name.c_str());
  if (!indexed.empty()) place_names(name, indexed, nv, names);
}

void read_names_file(const string &name, std::vector<string> &names) {
  static const char kSig[] = "void read_names_file(const string &, std::vector<string> &)";
  Input in(name.c_str(), HeaderLines::none);
  names.clear();
  string line;
  while (in->read_line(line)) names.push_back(trim(line));
  // A directory opens, and then fails to read.
  CHECK_WHY(kSig, !in->read_error(), "cannot read '%s': %s", name.c_str(),
            strerror(in->read_errno()));
}
