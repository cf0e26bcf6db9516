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

static string export_htree = opt_define_string_wrap("htree", &export_htree, "",
                                                    "hypertree (or hyperforest) to export", true);
static string export_format = opt_define_string_wrap("format", &export_format, "",
                                                     "dot, td or gr", true);
static string export_whgraph = opt_define_string_wrap(
    "whgraph", &export_whgraph, "", "vertex names from its '# variables:' lines (dot)", false);
static string export_names = opt_define_string_wrap(
    "names", &export_names, "", "vertex names, one a line (dot)", false);

static const char kMain[] = "int main(int, char **)";

// A string for a double-quoted DOT label.
static string dot_quote(const string &s) {
  string q;
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q;
}

static string label(const IntVec &vs, const std::vector<string> &names) {
  string s;
  for (size_t i = 0; i < vs.size(); i++) {
    if (i) s += ", ";
    s += names.empty() ? std::to_string(vs[i]) : dot_quote(names[vs[i]]);
  }
  return s;
}

static void write_dot(const HtreeFile &t, const JunctionTree &jt,
                      const std::vector<string> &names) {
  printf("graph junction_tree {\n");
  printf("  node [shape=box, style=rounded];\n");
  printf("  edge [fontsize=10];\n");
  for (int e = 0; e < t.n; e++)
    printf("  h%d [label=\"%s\"];\n", e + 1, label(t.edges[e], names).c_str());
  for (int e = 0; e < t.n; e++) {
    int p = jt.parent[e];
    if (p == -1) continue;
    printf("  h%d -- h%d [label=\"%s\"];\n", p + 1, e + 1,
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
  OptProcess(argc, argv);
  CHECK_WHY(kMain, export_format == "dot" || export_format == "td" || export_format == "gr",
            "--format %s: the formats are dot, td and gr", export_format.c_str());
  CHECK_WHY(kMain, export_whgraph.empty() || export_names.empty(),
            "give --whgraph or --names, not both");

  // Names first: a whgraph file also fixes what nv and k must be.
  std::vector<string> names;
  HtreeRules rules;
  rules.full = false;
  if (!export_whgraph.empty()) {
    read_whgraph_names(export_whgraph, names, rules.nv, rules.k);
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
  if (!names.empty())
    CHECK_WHY(kMain, (int)names.size() == t.nv, "%s: %d names for nv = %d vertices",
              (export_whgraph.empty() ? export_names : export_whgraph).c_str(),
              (int)names.size(), t.nv);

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
  return 0;
}
