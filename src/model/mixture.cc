#include "model/mixture.h"

#include <math.h>

#include <algorithm>
#include <unordered_set>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"

Mixture single_mixture(Model m) {
  Mixture x;
  x.weights.push_back(1.0);
  x.components.push_back(std::move(m));
  return x;
}

bool check_mixture(const Mixture &x, std::string &why) {
  const int nc = x.size();
  if (nc < 1) return why = "a mixture of no components", false;
  if ((int)x.weights.size() != nc)
    return why = strf("%d weight%s for %d component%s", (int)x.weights.size(),
                      x.weights.size() == 1 ? "" : "s", nc, nc == 1 ? "" : "s"),
           false;
  double sum = 0;
  for (int c = 0; c < nc; c++) {
    const double w = x.weights[c];
    if (!isfinite(w) || !(w > 0))
      return why = strf("the weight of component %d is %s, not above 0", c + 1, exact(w).c_str()),
             false;
    sum += w;
  }
  if (!(fabs(sum - 1) <= 1e-9))
    return why = strf("the weights sum to %s, not 1", exact(sum).c_str()), false;
  const Model &a = x.components[0];
  for (int c = 0; c < nc; c++) {
    const Model &b = x.components[c];
    if (c > 0) {
      if (b.names != a.names)
        return why = strf("component %d has other variables than component 1", c + 1), false;
      for (int v = 0; v < a.nv(); v++)
        if (b.categories[v] != a.categories[v])
          return why = strf("component %d has other categories of %s than component 1", c + 1,
                            quote_name(a.names[v]).c_str()),
                 false;
      if (b.cuts != a.cuts)
        return why = strf("component %d has other bins than component 1", c + 1), false;
      if (b.k != a.k || b.rows != a.rows || b.estimator.kind != a.estimator.kind ||
          b.estimator.alpha != a.estimator.alpha || b.estimator.ess != a.estimator.ess)
        return why = strf("component %d has another k, rows or estimator than component 1", c + 1),
               false;
    }
    std::string sub;
    if (!check_model(b, sub)) return why = strf("component %d: %s", c + 1, sub.c_str()), false;
  }
  return true;
}

int64_t free_parameters(const Mixture &x) {
  int64_t n = x.size() - 1;
  for (const Model &m : x.components) n += free_parameters(m);
  return n;
}

std::string component_name(const Model &m) {
  std::unordered_set<std::string> taken(m.names.begin(), m.names.end());
  std::string name = "component";
  for (int i = 2; taken.count(name); i++) name = "component_" + std::to_string(i);
  return name;
}
