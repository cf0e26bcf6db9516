#include "model/model.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <unordered_set>

#include "base/numbers.h"
#include "base/text.h"
#include "formats/columns.h"
#include "hypertree/junction_tree.h"

int64_t parent_configs(const Model &m, const Cpt &c) {
  int64_t q = 1;
  for (int u : c.parents) q *= m.ncat(u);
  return q;
}

int64_t free_parameters(const Model &m) {
  int64_t n = 0;
  for (const Cpt &c : m.cpts) n += parent_configs(m, c) * (m.ncat(c.var) - 1);
  return n;
}

std::vector<int> cpt_index(const Model &m) {
  std::vector<int> of(m.nv(), -1);
  for (size_t i = 0; i < m.cpts.size(); i++) of[m.cpts[i].var] = (int)i;
  return of;
}

// Whether the ascending list a holds every element of the ascending list b.
static bool holds(const IntVec &a, const IntVec &b) {
  return std::includes(a.begin(), a.end(), b.begin(), b.end());
}

static IntVec family(const Cpt &c) {
  IntVec f = c.parents;
  f.insert(std::upper_bound(f.begin(), f.end(), c.var), c.var);
  return f;
}

std::string_view category_text(const Model &m, int v, std::string_view value) {
  if (v >= (int)m.cuts.size() || m.cuts[v].empty() || !is_decimal_number(value)) return value;
  return m.categories[v][bin_index(m.cuts[v], strtod(std::string(value).c_str(), nullptr))];
}

std::vector<std::string> default_names(int nv) {
  std::vector<std::string> names;
  for (int v = 0; v < nv; v++) names.push_back("V" + std::to_string(v + 1));
  return names;
}

std::vector<int> home_hyperedges(const Model &m) {
  // The hyperedges that hold each variable, in junction-tree order: a
  // family's home is among those of its child, so each family is compared
  // with few hyperedges however many there are.
  // (Sized by the tables, one per variable: fit asks before it has names.)
  std::vector<std::vector<int>> holding(m.cpts.size());
  for (int e : m.jt_order)
    for (int v : m.hyperedges[e]) holding[v].push_back(e);
  std::vector<int> home(m.cpts.size(), -1);
  for (size_t i = 0; i < m.cpts.size(); i++) {
    IntVec f = family(m.cpts[i]);
    for (int e : holding[m.cpts[i].var])
      if (holds(m.hyperedges[e], f)) {
        home[i] = e;
        break;
      }
  }
  return home;
}

namespace {

string says(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
string says(const char *fmt, ...) {
  char b[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  return b;
}

// The largest table a model may hold, in probabilities.
const int64_t kMaxTable = (int64_t)1 << 31;

}  // namespace

bool check_model(const Model &m, string &why) {
  const int nv = m.nv();
  if (nv < 1) return why = "no variables", false;
  if ((int)m.categories.size() != nv) return why = "names and categories differ in number", false;
  {
    std::unordered_set<string> seen;
    for (int v = 0; v < nv; v++)
      if (!seen.insert(m.names[v]).second)
        return why = "two variables are named " + quote_name(m.names[v]), false;
  }
  for (int v = 0; v < nv; v++) {
    if (m.categories[v].empty())
      return why = "variable " + quote_name(m.names[v]) + " has no categories", false;
    std::unordered_set<string> seen;
    for (const string &c : m.categories[v])
      if (!seen.insert(c).second)
        return why = "variable " + quote_name(m.names[v]) + " has the category " + quote_name(c) +
                     " twice",
               false;
  }
  if (!m.cuts.empty() && (int)m.cuts.size() != nv)
    return why = "the bins are not given for every variable", false;
  for (int v = 0; v < (int)m.cuts.size(); v++) {
    const std::vector<double> &c = m.cuts[v];
    for (size_t i = 0; i < c.size(); i++)
      if (!isfinite(c[i]) || (i > 0 && !(c[i - 1] < c[i])))
        return why = "the bins of " + quote_name(m.names[v]) + " do not rise", false;
    if (!c.empty() && c.size() + 1 > m.categories[v].size())
      return why = says("variable %s has %d bins but %d categories", quote_name(m.names[v]).c_str(),
                        (int)c.size() + 1, (int)m.categories[v].size()),
             false;
  }
  // k = nv is the hypertree of no hyperedges (htree "nv 0 nv"): every
  // variable a table of its own.
  if (m.k < 1 || m.k > nv) return why = says("k = %d with %d variables", m.k, nv), false;

  // The hyperedges and their junction tree.
  const int ne = (int)m.hyperedges.size();
  for (int e = 0; e < ne; e++) {
    const IntVec &h = m.hyperedges[e];
    if (h.empty() || (int)h.size() > m.k + 1)
      return why = says("hyperedge %d has %d vertices, k = %d", e, (int)h.size(), m.k), false;
    for (size_t i = 0; i < h.size(); i++) {
      if (h[i] < 0 || h[i] >= nv)
        return why = says("hyperedge %d: vertex %d is no variable", e, h[i]), false;
      if (i && h[i] <= h[i - 1])
        return why = says("hyperedge %d: vertices not in ascending order", e), false;
    }
  }
  if ((int)m.jt_order.size() != ne || (int)m.jt_parent.size() != ne)
    return why = "the junction tree does not list every hyperedge once", false;
  {
    std::vector<int> pos(ne, -1);
    for (int i = 0; i < ne; i++) {
      int e = m.jt_order[i];
      if (e < 0 || e >= ne || pos[e] >= 0)
        return why = "the junction tree does not list every hyperedge once", false;
      pos[e] = i;
    }
    for (int e = 0; e < ne; e++) {
      int p = m.jt_parent[e];
      if (p < -1 || p >= ne || (p >= 0 && pos[p] >= pos[e]))
        return why = says("junction tree: the parent of hyperedge %d does not come before it", e),
               false;
    }
    JunctionTree jt;
    Cycle cycle;
    if (!build_junction_tree(nv, m.hyperedges, jt, cycle))
      return why = says("the hyperedges are not acyclic (hyperedge %d closes a cycle)", cycle.edge),
             false;
    int bad = -1;
    if (!running_intersection(nv, m.hyperedges, m.jt_parent, bad))
      return why = says("junction tree: the hyperedges that hold vertex %d are not connected", bad),
             false;
  }

  // The tables: one per variable, parents first.
  if ((int)m.cpts.size() != nv)
    return why = says("%d tables for %d variables", (int)m.cpts.size(), nv), false;
  std::vector<int> at(nv, -1);
  for (int i = 0; i < nv; i++) {
    int v = m.cpts[i].var;
    if (v < 0 || v >= nv)
      return why = says("table %d is for variable %d, which does not exist", i, v), false;
    if (at[v] >= 0) return why = "two tables for " + quote_name(m.names[v]), false;
    at[v] = i;
  }
  for (int i = 0; i < nv; i++) {
    const Cpt &c = m.cpts[i];
    const string &name = m.names[c.var];
    for (size_t j = 0; j < c.parents.size(); j++) {
      int u = c.parents[j];
      if (u < 0 || u >= nv)
        return why = says("the table of %s has parent %d, which is no variable",
                          quote_name(name).c_str(), u),
               false;
      if (u == c.var)
        return why = "the table of " + quote_name(name) + " has it as its own parent", false;
      if (j && u <= c.parents[j - 1])
        return why = "the parents of " + quote_name(name) + " are not in ascending order", false;
    }
  }
  // A parent whose table comes later: follow the parents from there to show
  // the cycle, if there is one, else say that the order is wrong.
  for (int i = 0; i < nv; i++) {
    const Cpt &c = m.cpts[i];
    for (int u : c.parents) {
      if (at[u] < i) continue;
      // Depth-first search for a path u -> ... -> c.var along child->parent edges.
      std::vector<int> state(nv, 0), via(nv, -1), stack = {u};
      state[u] = 1;
      bool found = false;
      while (!stack.empty() && !found) {
        int x = stack.back();
        stack.pop_back();
        for (int p : m.cpts[at[x]].parents) {
          if (state[p]) continue;
          state[p] = 1;
          via[p] = x;
          if (p == c.var) {
            found = true;
            break;
          }
          stack.push_back(p);
        }
      }
      if (found) {
        string path = quote_name(m.names[c.var]);
        for (int x = c.var; x != u;) {
          x = via[x];
          path += " -> " + quote_name(m.names[x]);
        }
        path += " -> " + quote_name(m.names[c.var]);
        return why = "the parents form a cycle (parent -> child): " + path, false;
      }
      return why = "the table of " + quote_name(m.names[u]) +
                   " comes after the table of its child " + quote_name(m.names[c.var]),
             false;
    }
  }
  std::vector<int> home = home_hyperedges(m);
  for (int i = 0; i < nv; i++) {
    const Cpt &c = m.cpts[i];
    const string &name = m.names[c.var];
    if (home[i] < 0 && !(c.parents.empty()))
      return why = "the family of " + quote_name(name) + " lies in no hyperedge", false;
    int64_t q = 1;
    for (int u : c.parents) {
      if (q > kMaxTable / m.ncat(u))
        return why = "the table of " + quote_name(name) + " is too large", false;
      q *= m.ncat(u);
    }
    const int r = m.ncat(c.var);
    if (q > kMaxTable / r) return why = "the table of " + quote_name(name) + " is too large", false;
    if ((int64_t)c.p.size() != q * r)
      return why = says("the table of %s has %lld probabilities, not %lld",
                        quote_name(name).c_str(), (long long)c.p.size(), (long long)(q * r)),
             false;
    for (int64_t row = 0; row < q; row++) {
      double sum = 0;
      for (int x = 0; x < r; x++) {
        double p = c.p[row * r + x];
        if (!(p >= 0 && p <= 1))
          return why = says("the table of %s: row %lld holds %s, outside [0, 1]",
                            quote_name(name).c_str(), (long long)row + 1, exact(p).c_str()),
                 false;
        sum += p;
      }
      if (!(fabs(sum - 1) <= 1e-9 * r))
        return why = says("the table of %s: row %lld sums to %s, not 1", quote_name(name).c_str(),
                          (long long)row + 1, exact(sum).c_str()),
               false;
    }
  }
  return true;
}
