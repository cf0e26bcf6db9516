// The UAI format (network type BAYES):
//
//   BAYES
//   3                  the number of variables
//   2 2 3              their numbers of categories
//   3                  the number of functions, one per table
//   1 0                each function's scope: its size, the parents in the
//   2 0 1                table's order, then the child
//   2 1 2
//
//   2                  each function's table: its number of entries, then
//    0.25 0.75           one line per parent configuration (the first parent
//   ...                  slowest), the child's categories in their order
//
// Function i is the table of variable i. The probabilities are written with
// %.17g, which reads back to the same double.
#include "base/error.h"
#include "model/export.h"

std::string uai_text(const Model &m) {
  std::string out;
  const int nv = m.nv();
  std::vector<int> of = cpt_index(m);
  appendf(out, "BAYES\n%d\n", nv);
  for (int v = 0; v < nv; v++) appendf(out, "%s%d", v ? " " : "", m.ncat(v));
  appendf(out, "\n%d\n", nv);
  for (int v = 0; v < nv; v++) {
    const Cpt &c = m.cpts[of[v]];
    appendf(out, "%d", (int)c.parents.size() + 1);
    for (int u : c.parents) appendf(out, " %d", u);
    appendf(out, " %d\n", v);
  }
  for (int v = 0; v < nv; v++) {
    const Cpt &c = m.cpts[of[v]];
    const int r = m.ncat(v);
    appendf(out, "\n%zu\n", c.p.size());
    for (size_t i = 0; i < c.p.size(); i++)
      appendf(out, " %.17g%s", c.p[i], (int)(i % r) == r - 1 ? "\n" : "");
  }
  return out;
}

// A mixture in the UAI format, network type MARKOV: its variables, then the
// component as variable nv (categories: the components); one function of
// the component alone, its weights, then for each component c and variable
// v in turn a function over (the component, v's parents in c, v) whose
// entries are c's table where the component is c and 1 elsewhere. The
// product of the functions is w_c P_c(x), the mixture's joint of the
// component and the variables, so Z = 1 and the joint of the variables is
// the mixture's.
std::string uai_text(const Mixture &x) {
  if (x.size() == 1) return uai_text(x.first());
  const Model &m = x.first();
  const int nv = m.nv(), nc = x.size();
  std::string out;
  appendf(out, "MARKOV\n%d\n", nv + 1);
  for (int v = 0; v < nv; v++) appendf(out, "%d ", m.ncat(v));
  appendf(out, "%d\n%d\n1 %d\n", nc, 1 + nc * nv, nv);
  std::vector<std::vector<int>> of;
  for (const Model &mc : x.components) of.push_back(cpt_index(mc));
  for (int c = 0; c < nc; c++)
    for (int v = 0; v < nv; v++) {
      const Cpt &t = x.components[c].cpts[of[c][v]];
      appendf(out, "%d %d", (int)t.parents.size() + 2, nv);
      for (int u : t.parents) appendf(out, " %d", u);
      appendf(out, " %d\n", v);
    }
  appendf(out, "\n%d\n", nc);
  for (int c = 0; c < nc; c++) appendf(out, " %.17g", x.weights[c]);
  appendf(out, "\n");
  for (int c = 0; c < nc; c++)
    for (int v = 0; v < nv; v++) {
      const Cpt &t = x.components[c].cpts[of[c][v]];
      const int r = m.ncat(v);
      appendf(out, "\n%zu\n", t.p.size() * nc);
      // The component is the slowest index: c's block is its table.
      for (int d = 0; d < nc; d++)
        for (size_t i = 0; i < t.p.size(); i++)
          appendf(out, " %.17g%s", d == c ? t.p[i] : 1.0, (int)(i % r) == r - 1 ? "\n" : "");
    }
  return out;
}
