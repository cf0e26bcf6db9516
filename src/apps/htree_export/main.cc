// htree_export: writes a hypertree in other formats: its junction tree as a
// Graphviz drawing (dot), or, for tree-decomposition tools, the tree
// decomposition (td) or the underlying graph (gr).
#include <stdio.h>

#include <algorithm>
#include <set>
#include <utility>

#include "htree_tools/htree_file.h"
#include "htree_tools/junction_tree.h"
#include "htree_tools/var_names.h"
#include "std/check.h"
#include "std/options.h"
#include "std/strict_options.h"
#include "std/output_file.h"
#include "std/utf8.h"

static string export_htree = opt_define_string_wrap("htree", &export_htree, "",
                                                    "hypertree (or hyperforest) to export", true);
static string export_format = opt_define_string_wrap("format", &export_format, "",
                                                     "dot, td or gr", true);
static string export_whgraph = opt_define_string_wrap(
    "whgraph", &export_whgraph, "", "vertex names from its '# variables:' lines (dot)", false);
static string export_names = opt_define_string_wrap(
    "names", &export_names, "", "vertex names, one a line (dot)", false);

static const char kMain[] = "int main(int, char **)";
static const ProgramInfo kProgram = {
    "htree_export", "--htree T --format dot|td|gr [--whgraph G | --names FILE]", HTREE_VERSION};

// A DOT label as dot draws it and SVG carries it. Every byte of a name
// survives, as itself or as visible text:
// - '"' and '\' get a backslash before them (so dot's own escapes such as
//   \N or \n never act on a name);
// - '&' is written "&amp;", since dot reads entities in labels;
// - a byte that SVG (XML) cannot carry or that would not show is drawn as
//   the four characters \xNN: control bytes and NUL, DEL, bytes that are no
//   valid UTF-8, and the bytes of U+0080 to U+009F, U+FFFE and U+FFFF;
// - dot refuses quoted strings of more than 16,384 bytes, so a long label is
//   written as pieces joined with DOT's '+', cut between two characters.
class DotLabel {
 public:
  DotLabel() : out_("\"") {}
  void text(const string &s) {
    const unsigned char *p = (const unsigned char *)s.data(), *e = p + s.size();
    while (p < e) {
      int n = shown_utf8_length(p, e);
      if (n == 0) {
        char esc[8];
        snprintf(esc, sizeof esc, "\\\\x%02x", *p++);
        unit(esc);
      } else if (n == 1 && (*p == '"' || *p == '\\')) {
        unit(*p++ == '"' ? "\\\"" : "\\\\");
      } else if (n == 1 && *p == '&') {
        p++;
        unit("&amp;");
      } else {
        unit(string((const char *)p, n));
        p += n;
      }
    }
  }
  // The quoted DOT string, in pieces where it is long.
  string str() const { return out_ + "\""; }

 private:
  static const size_t kPiece = 8000;  // bytes of a piece, below dot's limit
  void unit(const string &u) {
    if (piece_ + u.size() > kPiece) {
      out_ += "\" + \"";
      piece_ = 0;
    }
    out_ += u;
    piece_ += u.size();
  }
  string out_;
  size_t piece_ = 0;
};

// The label of a set of vertices: their names, or their numbers.
static string label(const IntVec &vs, const std::vector<string> &names) {
  DotLabel l;
  for (size_t i = 0; i < vs.size(); i++) {
    if (i) l.text(", ");
    l.text(names.empty() ? std::to_string(vs[i]) : names[vs[i]]);
  }
  return l.str();
}

static void write_dot(const HtreeFile &t, const JunctionTree &jt,
                      const std::vector<string> &names) {
  printf("graph junction_tree {\n");
  printf("  node [shape=box, style=rounded];\n");
  printf("  edge [fontsize=10];\n");
  for (int e = 0; e < t.n; e++)
    printf("  h%d [label=%s];\n", e + 1, label(t.edges[e], names).c_str());
  for (int e = 0; e < t.n; e++) {
    int p = jt.parent[e];
    if (p == -1) continue;
    printf("  h%d -- h%d [label=%s];\n", p + 1, e + 1,
           label(shared_vertices(t.edges[p], t.edges[e]), names).c_str());
  }
  printf("}\n");
}

// Bags 1..n are the hyperedges in file order. A hyperforest has a bag of
// its own for each vertex in no hyperedge, and its trees are joined root
// to root, which keeps the running intersection property since they share
// no vertex. The bags of those vertices are written as the vertex numbers
// are counted up, so that a header's nv costs output but no memory.
static void write_td(const HtreeFile &t, const JunctionTree &jt) {
  std::vector<int> held;  // the vertices in some hyperedge, ascending
  size_t width1 = 0;
  for (auto &e : t.edges) {
    held.insert(held.end(), e.begin(), e.end());
    width1 = std::max(width1, e.size());
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  long long lone = (long long)t.nv - (long long)held.size();
  if (lone > 0) width1 = std::max(width1, (size_t)1);
  printf("s td %lld %d %d\n", t.n + lone, (int)width1, t.nv);
  for (int b = 0; b < t.n; b++) {
    printf("b %d", b + 1);
    for (int v : t.edges[b]) printf(" %d", v + 1);
    printf("\n");
  }
  // Calls f(bag, v) for the bag of every vertex v in no hyperedge.
  auto each_lone = [&](auto f) {
    long long bag = t.n;
    size_t h = 0;
    for (int v = 0; v < t.nv; v++) {
      if (h < held.size() && held[h] == v) {
        h++;
        continue;
      }
      f(++bag, v);
    }
  };
  each_lone([](long long bag, int v) { printf("b %lld %d\n", bag, v + 1); });
  long long first_root = -1;
  for (int b = 0; b < t.n; b++) {
    if (jt.parent[b] != -1)
      printf("%d %d\n", jt.parent[b] + 1, b + 1);
    else if (first_root == -1)
      first_root = b + 1;
    else
      printf("%lld %d\n", first_root, b + 1);
  }
  each_lone([&](long long bag, int) {
    if (first_root == -1)
      first_root = bag;
    else
      printf("%lld %lld\n", first_root, bag);
  });
}

static void write_gr(const HtreeFile &t) {
  std::set<std::pair<int, int>> pairs;
  for (auto &e : t.edges)
    for (size_t i = 0; i < e.size(); i++)
      for (size_t j = i + 1; j < e.size(); j++) pairs.insert({e[i], e[j]});
  printf("p tw %d %d\n", t.nv, (int)pairs.size());
  for (auto &p : pairs) printf("%d %d\n", p.first + 1, p.second + 1);
}

int main(int argc, char **argv) {
  OptProcessStrict(argc, argv, kProgram);
  CHECK_WHY(kMain, export_format == "dot" || export_format == "td" || export_format == "gr",
            "--format %s: the formats are dot, td and gr", export_format.c_str());
  CHECK_WHY(kMain, export_whgraph.empty() || export_names.empty(),
            "give --whgraph or --names, not both");

  // Names first: a whgraph file also fixes what nv and k must be.
  // The names file and the hypertree cannot share standard input: each
  // would need all of it.
  const string &names_source = export_whgraph.empty() ? export_names : export_whgraph;
  CHECK_WHY(kMain, !(export_htree == "-" && names_source == "-"),
            "the htree file and the %s file cannot both be standard input",
            export_whgraph.empty() ? "names" : "whgraph");
  std::vector<string> names;
  HtreeRules rules;
  rules.full = false;
  // Whether the labels are names: always with --names (an empty file is too
  // short), with --whgraph only if its header names the vertices.
  bool named = !export_names.empty();
  if (!export_whgraph.empty()) {
    read_whgraph_names(export_whgraph, names, rules.nv, rules.k);
    named = !names.empty();
    for (size_t i = 0; i < names.size(); i++)
      CHECK_WHY(kMain, !names[i].empty(), "%s: no name for vertex %d", export_whgraph.c_str(),
                (int)i);
  } else if (!export_names.empty()) {
    read_names_file(export_names, names);
    for (size_t i = 0; i < names.size(); i++)
      CHECK_WHY(kMain, !names[i].empty(), "%s: line %d: an empty name", export_names.c_str(),
                (int)i + 1);
  }

  HtreeFile t;
  read_htree_file(export_htree, rules, t);
  if (named)
    CHECK_WHY(kMain, (int)names.size() == t.nv, "%s: %d names for nv = %d vertices",
              names_source.c_str(), (int)names.size(), t.nv);

  JunctionTree jt;
  Cycle cycle;
  if (!build_junction_tree(t.nv, t.edges, jt, cycle))
    htree_invalid(t, cycle.edge,
                  "closes a cycle: its vertices %s, which it shares with the hyperedges met "
                  "before it, lie in no single one of them",
                  vertex_text(cycle.shared).c_str());
  int bad_vertex;
  CHECK_WHY(kMain, running_intersection(t.nv, t.edges, jt.parent, bad_vertex),
            "the junction forest breaks the running intersection property at vertex %d",
            bad_vertex);

  if (export_format == "dot")
    write_dot(t, jt, names);
  else if (export_format == "td")
    write_td(t, jt);
  else
    write_gr(t);
  finish_stdout();
  return 0;
}
