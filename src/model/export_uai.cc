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
#include <stdio.h>

#include "htree_model/export.h"

void write_uai(FILE *f, const Model &m) {
  const int nv = m.nv();
  std::vector<int> of = cpt_index(m);
  fprintf(f, "BAYES\n%d\n", nv);
  for (int v = 0; v < nv; v++) fprintf(f, "%s%d", v ? " " : "", m.ncat(v));
  fprintf(f, "\n%d\n", nv);
  for (int v = 0; v < nv; v++) {
    const Cpt &c = m.cpts[of[v]];
    fprintf(f, "%d", (int)c.parents.size() + 1);
    for (int u : c.parents) fprintf(f, " %d", u);
    fprintf(f, " %d\n", v);
  }
  for (int v = 0; v < nv; v++) {
    const Cpt &c = m.cpts[of[v]];
    const int r = m.ncat(v);
    fprintf(f, "\n%zu\n", c.p.size());
    for (size_t i = 0; i < c.p.size(); i++)
      fprintf(f, " %.17g%s", c.p[i], (int)(i % r) == r - 1 ? "\n" : "");
  }
}
