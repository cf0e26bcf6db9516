// Random small models for the tests of inference and prediction: hypertrees
// of width 1 to 3 on 3 to 8 variables, with forests, small hyperedges and
// variables in no hyperedge, and tables with zeros; and their joint
// distribution enumerated by brute force.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/model.h"

namespace random_models {

struct Rng {
  std::mt19937 g;
  explicit Rng(uint32_t seed) : g(seed) {}
  int uni(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }
  double real() { return std::uniform_real_distribution<double>(0, 1)(g); }
};

// A row of probabilities of r categories, some of them 0.
inline std::vector<double> random_row(Rng &rng, int r) {
  std::vector<double> row(r);
  double sum = 0;
  for (double &x : row) {
    x = rng.real() < 0.2 ? 0 : 0.05 + rng.real();
    sum += x;
  }
  if (sum == 0) row[rng.uni(0, r - 1)] = sum = 1;
  for (double &x : row) x /= sum;
  return row;
}

inline void add_cpt(Model &m, Rng &rng, int v, IntVec parents) {
  std::sort(parents.begin(), parents.end());
  Cpt c;
  c.var = v;
  c.parents = parents;
  int64_t q = parent_configs(m, c);
  for (int64_t i = 0; i < q; i++) {
    std::vector<double> row = random_row(rng, m.ncat(v));
    c.p.insert(c.p.end(), row.begin(), row.end());
  }
  m.cpts.push_back(c);
}

// A random model: the variables are taken in a random order; each step
// starts a new component (a root hyperedge of fresh variables), leaves one
// variable out of every hyperedge, or hangs a hyperedge below an earlier
// one, sharing part of it and adding fresh variables. Each fresh variable's
// parents are a random subset of what its hyperedge held before it.
//
// With cats, the model has those variables' categories (the components of a
// mixture), and k is at most max_k.
inline Model random_model(uint32_t seed, const std::vector<std::vector<string>> *cats = nullptr,
                          int max_k = 3) {
  Rng rng(seed);
  Model m;
  const int nv = cats ? (int)cats->size() : rng.uni(3, 8);
  m.k = rng.uni(1, std::min(max_k, nv - 1));
  for (int v = 0; v < nv; v++) {
    m.names.push_back("x" + std::to_string(v));
    int r = rng.real() < 0.1 ? 1 : rng.uni(2, 3);
    std::vector<string> cs;
    for (int a = 0; a < r; a++) cs.push_back("c" + std::to_string(a));
    m.categories.push_back(cats ? (*cats)[v] : cs);
  }
  std::vector<int> perm(nv);
  for (int v = 0; v < nv; v++) perm[v] = v;
  std::shuffle(perm.begin(), perm.end(), rng.g);
  size_t next = 0;
  std::vector<int> grow;  // hyperedges that can take a child (two or more vertices)
  while (next < perm.size()) {
    const int left = nv - (int)next;
    double u = rng.real();
    if (!m.hyperedges.empty() && u < 0.08) {
      add_cpt(m, rng, perm[next++], {});
      continue;
    }
    IntVec held;
    int parent = -1;
    if (grow.empty() || u < 0.25) {
      // A root: its variables form a chain of families in the order taken.
    } else {
      parent = grow[rng.uni(0, (int)grow.size() - 1)];
      IntVec h = m.hyperedges[parent];
      std::shuffle(h.begin(), h.end(), rng.g);
      h.resize(rng.uni(1, std::min((int)h.size() - 1, m.k)));
      held = h;
    }
    const int fresh = rng.uni(1, std::min(m.k + 1 - (int)held.size(), left));
    for (int j = 0; j < fresh; j++) {
      int v = perm[next++];
      IntVec parents;
      for (int u2 : held)
        if (rng.real() < 0.7) parents.push_back(u2);
      add_cpt(m, rng, v, parents);
      held.push_back(v);
    }
    std::sort(held.begin(), held.end());
    const int e = (int)m.hyperedges.size();
    m.hyperedges.push_back(held);
    m.jt_order.push_back(e);
    m.jt_parent.push_back(parent);
    if (held.size() >= 2) grow.push_back(e);
  }
  return m;
}

// Every full assignment and its probability, as the product of the tables.
struct Joint {
  std::vector<std::vector<int>> xs;
  std::vector<double> p;
};

inline Joint enumerate(const Model &m) {
  Joint j;
  std::vector<int> x(m.nv(), 0);
  for (;;) {
    double p = 1;
    for (const Cpt &c : m.cpts) {
      int64_t config = 0;
      for (int u : c.parents) config = config * m.ncat(u) + x[u];
      p *= c.p[config * m.ncat(c.var) + x[c.var]];
    }
    j.xs.push_back(x);
    j.p.push_back(p);
    int v = m.nv() - 1;
    for (; v >= 0; v--) {
      if (++x[v] < m.ncat(v)) break;
      x[v] = 0;
    }
    if (v < 0) return j;
  }
}

inline bool agrees(const std::vector<int> &x, const std::vector<int> &ev) {
  for (size_t v = 0; v < x.size(); v++)
    if (ev[v] >= 0 && ev[v] != x[v]) return false;
  return true;
}

}  // namespace random_models
