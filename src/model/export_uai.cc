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
