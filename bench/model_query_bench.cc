// model_query_bench: the time of htree_model's queries on one model. Reads
// the model once, builds its inference (the clique tables and index maps),
// then times QUERIES marginals of one variable and QUERIES most probable
// assignments, each given evidence on about a tenth of the variables. The
// evidence comes from full assignments drawn from the model itself (forward
// sampling, fixed seed), so it never has probability 0, and is drawn before
// the clock starts.
//
//   model_query_bench MODEL [QUERIES]
//
// Prints the mean time of one query, in milliseconds:
//   marginal_ms = X
//   mpe_ms = Y
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "model/inference.h"
#include "model/model_file.h"

namespace {

std::vector<int> draw(const Model &m, std::mt19937_64 &g) {
  std::vector<int> x(m.nv(), 0);
  std::uniform_real_distribution<double> u(0, 1);
  for (const Cpt &c : m.cpts) {
    int64_t config = 0;
    for (int p : c.parents) config = config * m.ncat(p) + x[p];
    const int r = m.ncat(c.var);
    const double *row = c.p.data() + config * r;
    double t = u(g), sum = 0;
    int a = 0;
    for (; a < r - 1; a++) {
      sum += row[a];
      if (t < sum) break;
    }
    x[c.var] = a;
  }
  return x;
}

double ms_since(std::chrono::steady_clock::time_point t0, int n) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
         n;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: model_query_bench MODEL [QUERIES]\n");
    return 1;
  }
  const int queries = argc > 2 ? atoi(argv[2]) : 2000;
  if (queries < 1) {
    fprintf(stderr, "model_query_bench: QUERIES must be a positive number\n");
    return 1;
  }
  Model m;
  Status read = read_model(argv[1], m);
  if (!read) {
    fprintf(stderr, "model_query_bench: %s: %s\n", argv[1], read.error().what.c_str());
    return 2;
  }
  Inference inf(m);
  if (!inf.status()) {
    fprintf(stderr, "model_query_bench: %s\n", inf.status().error().what.c_str());
    return 2;
  }

  std::mt19937_64 g(20240611);
  std::vector<std::vector<int>> evidence(queries);
  std::vector<int> target(queries);
  for (int q = 0; q < queries; q++) {
    std::vector<int> x = draw(m, g);
    std::vector<int> &ev = evidence[q];
    ev.assign(m.nv(), kUnobserved);
    for (int v = 0; v < m.nv(); v++)
      if (g() % 10 == 0) ev[v] = x[v];
    target[q] = (int)(g() % m.nv());
  }

  volatile double sink = 0;  // keeps every answer in use
  std::vector<double> p;
  double log_pe = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int q = 0; q < queries; q++) {
    if (!inf.marginal(evidence[q], target[q], p, log_pe)) {
      fprintf(stderr, "model_query_bench: drawn evidence of probability 0\n");
      return 2;
    }
    sink += p[0] + log_pe;
  }
  const double marginal_ms = ms_since(t0, queries);

  std::vector<int> x;
  double log_p = 0;
  t0 = std::chrono::steady_clock::now();
  for (int q = 0; q < queries; q++) {
    if (!inf.mpe(evidence[q], x, log_p)) {
      fprintf(stderr, "model_query_bench: drawn evidence of probability 0\n");
      return 2;
    }
    sink += log_p + x[0];
  }
  const double mpe_ms = ms_since(t0, queries);

  printf("marginal_ms = %.6g\nmpe_ms = %.6g\n", marginal_ms, mpe_ms);
  return 0;
}
