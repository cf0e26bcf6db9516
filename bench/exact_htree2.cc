// exact_htree2: the best hypertree of width 2 of a whgraph file of k = 2, by
// a dynamic program over the separators of its junction tree.
//
//   exact_htree2 WHGRAPH [--out HTREE] [--threads N]
//
// A hypertree of width 2 with nv-2 hyperedges of 3 vertices is a 2-tree: it
// grows from one edge by triangles, each on an edge already there, which
// brings one new vertex and two new edges. Its weight is every one-vertex
// weight, plus the weights of its 2 nv - 3 edges and of its nv-2 triangles.
// Hang the 2-tree from one of its edges {a,b}: the vertices U behind {a,b}
// fall into groups, each attached through a triangle {a,b,c} of its own,
// whose other vertices hang from the new edges {a,c} and {b,c}. So, with
//
//   f(ab, U) = the heaviest way to hang the vertex set U from the edge ab
//            = max over the group T of min(U): g(ab, T) + f(ab, U - T),
//   g(ab, T) = the heaviest way to hang T from ab through one triangle
//            = max over c in T and U1 + U2 = T - c:
//                w(abc) + w(ac) + w(bc) + f(ac, U1) + f(bc, U2),
//
// f(ab, {}) = 0, the best weight is the one-vertex weights plus the
// maximum over b of w(0b) + f(0b, all but 0 and b): every 2-tree has an
// edge at vertex 0. The tables are kept by edge and by subset (bit masks of
// the vertices but a and b), filled by the size of the subset; the edges of
// one size are shared by the threads (4 unless --threads says otherwise).
// The time grows as nv^3 3^nv: with 4 threads about 2 s for 16 vertices,
// 20 s for 18.
//
// Prints
//
//   best weight = W        (%.16f, recomputed from the records for the tree found)
//
// followed by a tree of that weight as an htree file (also written to HTREE
// with --out). The file is read by a parser of its own, and no code is
// shared with the programs, so that the optimum is an independent check of
// their search.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

static void die(const char *what) {
  fprintf(stderr, "exact_htree2: %s\n", what);
  exit(2);
}

static const int kMaxNv = 20;
static int nv;
static double w1[kMaxNv], w2[kMaxNv][kMaxNv];
static std::vector<double> w3;  // by a*nv*nv + b*nv + c, a < b < c

static double tri(int a, int b, int c) {
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  if (a > b) std::swap(a, b);
  return w3[(a * nv + b) * nv + c];
}
static double pair_w(int a, int b) { return a < b ? w2[a][b] : w2[b][a]; }

// Edges by index; each edge's tables by subset of the other nv-2 vertices.
static int edge_id[kMaxNv][kMaxNv];
static std::vector<int> edge_a, edge_b;
static std::vector<std::vector<double>> f, g;

// The mask of the vertices but a and b (a < b), as an index of nv-2 bits.
static inline uint32_t squeeze(uint32_t u, int a, int b) {
  uint32_t lo = u & ((1u << a) - 1), mid = (u >> (a + 1)) & ((1u << (b - a - 1)) - 1),
           hi = u >> (b + 1);
  return lo | mid << a | hi << (b - 1);
}
static inline double F(int x, int y, uint32_t u) {
  if (x > y) std::swap(x, y);
  return f[edge_id[x][y]][squeeze(u, x, y)];
}

// The best of c in T and U1 + U2 = T - c for the edge ab; with want, the
// first (c, U1) that reaches it.
static double best_g(int a, int b, uint32_t T, double *want = nullptr, int *cw = nullptr,
                     uint32_t *u1w = nullptr) {
  double best = -1e300;
  for (uint32_t rest = T; rest; rest &= rest - 1) {
    int c = __builtin_ctz(rest);
    uint32_t W = T & ~(1u << c);
    int x = std::min(a, c), y = std::max(a, c), p = std::min(b, c), q = std::max(b, c);
    const double *fac = f[edge_id[x][y]].data(), *fbc = f[edge_id[p][q]].data();
    double base = tri(a, b, c) + pair_w(a, c) + pair_w(b, c);
    // U1 runs over every subset of W, W itself and the empty set included.
    uint32_t u1 = W;
    for (;;) {
      double v = base + (fac[squeeze(u1, x, y)] + fbc[squeeze(W & ~u1, p, q)]);
      if (want && v == *want) {
        *cw = c;
        *u1w = u1;
        return v;
      }
      if (v > best) best = v;
      if (!u1) break;
      u1 = (u1 - 1) & W;
    }
  }
  return best;
}

// The best split of U into the group T of its lowest vertex and the rest.
static double best_f(int e, uint32_t U, double *want = nullptr, uint32_t *tw = nullptr) {
  int a = edge_a[e], b = edge_b[e];
  uint32_t low = U & (0u - U), others = U & ~low;
  const double *ge = g[e].data(), *fe = f[e].data();
  double best = -1e300;
  uint32_t s = others;
  for (;;) {
    uint32_t T = s | low;
    double v = ge[squeeze(T, a, b)] + fe[squeeze(U & ~T, a, b)];
    if (want && v == *want) {
      *tw = T;
      return v;
    }
    if (v > best) best = v;
    if (!s) break;
    s = (s - 1) & others;
  }
  return best;
}

// The triangles of the best way to hang U from ab, appended to out.
static void rebuild(int a, int b, uint32_t U, std::vector<std::vector<int>> &out) {
  while (U) {
    if (a > b) std::swap(a, b);
    int e = edge_id[a][b];
    double want = f[e][squeeze(U, a, b)];
    uint32_t T = 0;
    best_f(e, U, &want, &T);
    if (!T) die("no split reaches the table's value (a bug)");
    double gw = g[e][squeeze(T, a, b)];
    int c = -1;
    uint32_t u1 = 0;
    best_g(a, b, T, &gw, &c, &u1);
    if (c < 0) die("no triangle reaches the table's value (a bug)");
    std::vector<int> t = {a, b, c};
    std::sort(t.begin(), t.end());
    out.push_back(t);
    uint32_t W = T & ~(1u << c);
    rebuild(a, c, u1, out);
    rebuild(b, c, W & ~u1, out);
    U &= ~T;
  }
}

// Reads the whole file; '#' lines come before the header only.
static void read_whgraph(const char *path) {
  FILE *fp = fopen(path, "rb");
  if (!fp) die("cannot open the whgraph file");
  std::string text;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, n);
  fclose(fp);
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
  if (nv < 3 || nv > kMaxNv) die("nv must be 3 to 20");
  w3.assign((size_t)nv * nv * nv, 0);
  std::vector<char> seen((size_t)nv * nv * nv + nv * nv + nv + 1, 0);
  for (long r = 0; r < nh; r++) {
    int m = (int)number();
    if (m < 0 || m > 3) die("a record of more than 3 vertices");
    int v[3] = {0, 0, 0};
    for (int i = 0; i < m; i++) {
      v[i] = (int)number();
      if (v[i] < 0 || v[i] >= nv) die("a vertex out of range");
    }
    for (int i = 0; i < m; i++)
      for (int j = i + 1; j < m; j++)
        if (v[j] < v[i]) std::swap(v[i], v[j]);
    for (int i = 1; i < m; i++)
      if (v[i] == v[i - 1]) die("a repeated vertex");
    double w = strtod(p, &end);
    if (end == p) die("expected a weight");
    p = end;
    size_t key = m == 0   ? 0
                 : m == 1 ? 1 + v[0]
                 : m == 2 ? 1 + nv + v[0] * nv + v[1]
                          : 1 + nv + nv * nv + (v[0] * nv + v[1]) * nv + v[2];
    if (seen[key]) die("a record given twice");
    seen[key] = 1;
    if (m == 1) w1[v[0]] = w;
    if (m == 2) w2[v[0]][v[1]] = w;
    if (m == 3) w3[(v[0] * nv + v[1]) * nv + v[2]] = w;
  }
}

int main(int argc, char **argv) {
  const char *in = nullptr, *out = nullptr;
  int threads = 4;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--out") && i + 1 < argc)
      out = argv[++i];
    else if (!strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = std::max(1, atoi(argv[++i]));
    else if (!in)
      in = argv[i];
    else
      die("usage: exact_htree2 WHGRAPH [--out HTREE] [--threads N]");
  }
  if (!in) die("usage: exact_htree2 WHGRAPH [--out HTREE] [--threads N]");
  read_whgraph(in);
  const uint32_t all = (1u << nv) - 1;
  for (int a = 0; a < nv; a++)
    for (int b = a + 1; b < nv; b++) {
      edge_id[a][b] = edge_id[b][a] = (int)edge_a.size();
      edge_a.push_back(a);
      edge_b.push_back(b);
    }
  const int ne = (int)edge_a.size();
  f.assign(ne, std::vector<double>((size_t)1 << (nv - 2), 0));
  g.assign(ne, std::vector<double>((size_t)1 << (nv - 2), 0));
  std::vector<std::vector<uint32_t>> by_size(nv + 1);
  for (uint32_t u = 0; u <= all; u++) by_size[__builtin_popcount(u)].push_back(u);
  for (int s = 1; s <= nv - 2; s++) {
    // Every edge's g, then its f, for the subsets of s vertices; what they
    // read of other edges is of fewer vertices, filled before.
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
      pool.emplace_back([&, t] {
        for (int e = t; e < ne; e += threads) {
          int a = edge_a[e], b = edge_b[e];
          uint32_t ab = 1u << a | 1u << b;
          for (uint32_t U : by_size[s])
            if (!(U & ab)) g[e][squeeze(U, a, b)] = best_g(a, b, U);
          for (uint32_t U : by_size[s])
            if (!(U & ab)) f[e][squeeze(U, a, b)] = best_f(e, U);
        }
      });
    for (std::thread &t : pool) t.join();
  }
  int best_b = -1;
  double best = -1e300;
  for (int b = 1; b < nv; b++) {
    double v = w2[0][b] + F(0, b, all & ~(1u | 1u << b));
    if (v > best) best = v, best_b = b;
  }
  std::vector<std::vector<int>> tris;
  rebuild(0, best_b, all & ~(1u | 1u << best_b), tris);
  if ((int)tris.size() != nv - 2) die("the tree found has the wrong size (a bug)");
  // The weight of the tree found, from the records: its edges once each.
  long double sum = 0;
  for (int v = 0; v < nv; v++) sum += w1[v];
  std::vector<char> edge_in(ne, 0);
  for (auto &t : tris) {
    sum += w3[(t[0] * nv + t[1]) * nv + t[2]];
    edge_in[edge_id[t[0]][t[1]]] = edge_in[edge_id[t[0]][t[2]]] = edge_in[edge_id[t[1]][t[2]]] = 1;
  }
  int edges = 0;
  for (int e = 0; e < ne; e++)
    if (edge_in[e]) sum += w2[edge_a[e]][edge_b[e]], edges++;
  if (edges != 2 * nv - 3) die("the tree found is no 2-tree (a bug)");
  std::sort(tris.begin(), tris.end());
  std::string htree = std::to_string(nv) + " " + std::to_string(nv - 2) + " 2\n";
  for (auto &t : tris)
    htree += "3 " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) +
             "\n";
  printf("best weight = %.16f\n%s", (double)sum, htree.c_str());
  if (out) {
    FILE *fp = fopen(out, "w");
    if (!fp || fputs(htree.c_str(), fp) < 0 || fclose(fp) != 0) die("cannot write the htree file");
  }
  return 0;
}
