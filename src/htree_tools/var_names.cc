#include "htree_tools/var_names.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include "std/check.h"
#include "std/input.h"

static FILE *open_input(const char *sig, const string &name) {
  FILE *f = name == "-" ? stdin : fopen(name.c_str(), "r");
  CHECK_WHY(sig, f, "cannot open '%s': %s", name.c_str(), strerror(errno));
  return f;
}

// One line without its line end, or false at the end of the file.
static bool read_line(FILE *f, string &line) {
  line.clear();
  int c;
  while ((c = fgetc(f)) != EOF && c != '\n') line += (char)c;
  return c != EOF || !line.empty();
}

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
    for (size_t i = p; i < eq; i++) {
      if (!isdigit((unsigned char)rest[i]) || v > 100000000) return false;
      v = v * 10 + (rest[i] - '0');
    }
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
  FILE *f = open_input(kSig, name);
  names.clear();
  std::vector<string> indexed;
  string line;
  int c, lineno = 0;
  while ((c = fgetc(f)) == '#') {
    read_line(f, line);
    lineno++;
    string rest = trim(line);
    if (rest.compare(0, 10, "variables:") == 0) {
      std::vector<string> words = split_blanks(rest.substr(10));
      names.insert(names.end(), words.begin(), words.end());
    } else if (rest.compare(0, 6, "names:") == 0) {
      CHECK_WHY(kSig, indexed_names(rest.substr(6), indexed),
                "%s: line %d: a '# names:' line holds items v=name", name.c_str(), lineno);
    }
  }
  if (c != EOF) ungetc(c, f);
  int nh = 0;
  nv = k = 0;
  CHECK_WHY(kSig, fscanf(f, "%d %d %d", &nv, &nh, &k) == 3,
            "%s: no header \"nv nh k\" after the '#' lines", name.c_str());
  if (f != stdin) fclose(f);
  CHECK_WHY(kSig, names.empty() || indexed.empty(),
            "%s: both '# variables:' and '# names:' lines", name.c_str());
  if (names.empty()) names = indexed;
  CHECK_WHY(kSig, !names.empty(),
            "%s: no '# variables:' or '# names:' header line names the vertices", name.c_str());
}

void read_names_file(const string &name, std::vector<string> &names) {
  static const char kSig[] = "void read_names_file(const string &, std::vector<string> &)";
  FILE *f = open_input(kSig, name);
  names.clear();
  string line;
  while (read_line(f, line)) names.push_back(trim(line));
  if (f != stdin) fclose(f);
}
