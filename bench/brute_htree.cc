// brute_htree: the best hypertree of width 2 of a small whgraph file, by
// trying every one.
//
//   brute_htree WHGRAPH [--out HTREE]
//
// WHGRAPH has k = 2 and 3 to 8 vertices. Every set of nv-2 hyperedges of 3
// vertices is tried, in lexicographic order of the triangles' ranks; a set
// counts as a hypertree when it covers every vertex and is acyclic (it
// reduces to nothing by taking away vertices that lie in one hyperedge and
// hyperedges inside another). Such a set is a 2-tree, so the count printed
// is C(nv,2) (2 nv - 3)^(nv-4) for nv >= 4: an independent check of the
// acyclicity test. The weight of a set is computed here from the records:
// every one-vertex weight, plus every pair and every triangle a hyperedge
// covers, once. Prints
//
//   hypertrees = N
//   best weight = W        (%.16f)
//
// followed by the first set of the highest weight as an htree file (also
// written to HTREE with --out). The file is read by a parser of its own, not
// the tool's, so that the check does not share its code.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

static void die(const char *what) {
  fprintf(stderr, "brute_htree: %s\n", what);
  exit(2);
}

static int nv;
static double w1[8], w2[8][8];
static std::vector<double> w3;           // by triangle index
static std::vector<uint32_t> tri_mask;   // the triangle's vertices as bits
static std::vector<uint64_t> tri_pairs;  // its three pairs as bits (a*8+b)
static std::vector<int> tri_index;       // a*64+b*8+c (a<b<c) -> index

// Acyclic when the reduction leaves nothing.
static bool acyclic(const uint32_t *e, int m) {
  uint32_t edge[8];
  bool alive[8];
  for (int i = 0; i < m; i++) edge[i] = e[i], alive[i] = true;
  int left = m;
  for (bool changed = true; changed && left > 0;) {
    changed = false;
    for (int v = 0; v < nv; v++) {
      int count = 0, where = -1;
      for (int i = 0; i < m; i++)
        if (alive[i] && (edge[i] >> v & 1)) count++, where = i;
      if (count == 1) edge[where] &= ~(1u << v), changed = true;
    }
    for (int i = 0; i < m; i++) {
      if (!alive[i]) continue;
      bool inside = edge[i] == 0;
      for (int j = 0; j < m && !inside; j++)
        if (j != i && alive[j] && (edge[i] & ~edge[j]) == 0) inside = true;
      if (inside) alive[i] = false, left--, changed = true;
    }
  }
  return left == 0;
}

static long double weight(const uint32_t *pick, int m) {
  long double sum = 0;
  for (int v = 0; v < nv; v++) sum += w1[v];
  uint64_t pairs = 0;
  for (int i = 0; i < m; i++) pairs |= tri_pairs[pick[i]];
  for (int a = 0; a < nv; a++)
    for (int b = a + 1; b < nv; b++)
      if (pairs >> (a * 8 + b) & 1) sum += w2[a][b];
  for (int i = 0; i < m; i++) sum += w3[pick[i]];
  return sum;
}

static int m_goal;
static uint32_t pick[8], edges[8];
static uint64_t found;
static long double best = 0;
static uint32_t best_pick[8];

static void search(int depth, int from, uint32_t covered) {
  if (depth == m_goal) {
    if (covered != (1u << nv) - 1) return;
    if (!acyclic(edges, m_goal)) return;
    found++;
    long double w = weight(pick, m_goal);
    if (found == 1 || w > best) {
      best = w;
      memcpy(best_pick, pick, sizeof pick);
    }
    return;
  }
  int ntri = (int)w3.size();
  for (int t = from; t <= ntri - (m_goal - depth); t++) {
    pick[depth] = t;
    edges[depth] = tri_mask[t];
    search(depth + 1, t + 1, covered | tri_mask[t]);
  }
}

// Reads the whole file; '#' lines come before the header only.
static void read_whgraph(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) die("cannot open the whgraph file");
  std::string text;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  const char *p = text.c_str();
  while (*p == '#') {
    while (*p && *p != '\n') p++;
    if (*p) p++;
  }
  char *end;
  auto number = [&]() {
    long v = strtol(p, &end, 10);
    if (end == p) die("expected a whole number");
    p = end;
    return v;
  };
  nv = (int)number();
  long nh = number();
  int k = (int)number();
  if (k != 2) die("k must be 2");
  if (nv < 3 || nv > 8) die("nv must be 3 to 8");
  // Triangles numbered in lexicographic order.
  tri_index.assign(512, -1);
  for (int a = 0; a < nv; a++)
    for (int b = a + 1; b < nv; b++)
      for (int c = b + 1; c < nv; c++) {
        tri_index[a * 64 + b * 8 + c] = (int)tri_mask.size();
        tri_mask.push_back(1u << a | 1u << b | 1u << c);
        tri_pairs.push_back(1ull << (a * 8 + b) | 1ull << (a * 8 + c) | 1ull << (b * 8 + c));
      }
  w3.assign(tri_mask.size(), 0);
  // Each record once: 1 + nv + C(nv,2) + C(nv,3) of them.
  std::vector<char> seen(1 << 9 | 1, 0);
  long want = 1 + nv + nv * (nv - 1) / 2 + (long)nv * (nv - 1) * (nv - 2) / 6;
  if (nh != want) die("the record count is not that of a complete file");
  for (long r = 0; r < nh; r++) {
    int m = (int)number();
    if (m < 0 || m > 3) die("a record of more than 3 vertices");
    int v[3];
    for (int i = 0; i < m; i++) {
      v[i] = (int)number();
      if (v[i] < 0 || v[i] >= nv) die("a vertex out of range");
    }
    // Sorted, distinct.
    for (int i = 0; i < m; i++)
      for (int j = i + 1; j < m; j++)
        if (v[j] < v[i]) std::swap(v[i], v[j]);
    for (int i = 1; i < m; i++)
      if (v[i] == v[i - 1]) die("a repeated vertex");
    double w = strtod(p, &end);
    if (end == p) die("expected a weight");
    p = end;
    int key = m == 0 ? 0 : m == 1 ? 1 + v[0] : m == 2 ? 16 + v[0] * 8 + v[1] : 0;
    if (m == 3) key = 100 + tri_index[v[0] * 64 + v[1] * 8 + v[2]];
    if (seen[key]) die("a record given twice");
    seen[key] = 1;
    if (m == 1) w1[v[0]] = w;
    if (m == 2) w2[v[0]][v[1]] = w;
    if (m == 3) w3[key - 100] = w;
  }
}

int main(int argc, char **argv) {
  const char *in = nullptr, *out = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--out") && i + 1 < argc)
      out = argv[++i];
    else if (!in)
      in = argv[i];
    else
      die("usage: brute_htree WHGRAPH [--out HTREE]");
  }
  if (!in) die("usage: brute_htree WHGRAPH [--out HTREE]");
  read_whgraph(in);
  m_goal = nv - 2;
  search(0, 0, 0);
  if (!found) die("no hypertree");
  std::string htree = std::to_string(nv) + " " + std::to_string(m_goal) + " 2\n";
  for (int i = 0; i < m_goal; i++) {
    htree += "3";
    for (int v = 0; v < nv; v++)
      if (tri_mask[best_pick[i]] >> v & 1) htree += " " + std::to_string(v);
    htree += "\n";
  }
  printf("hypertrees = %llu\nbest weight = %.16f\n%s", (unsigned long long)found, (double)best,
         htree.c_str());
  if (out) {
    FILE *f = fopen(out, "w");
    if (!f || fputs(htree.c_str(), f) < 0 || fclose(f) != 0) die("cannot write the htree file");
  }
  return 0;
}
