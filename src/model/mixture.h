// A mixture of models: K components, each a model of its own hypertree
// (its hyperedges, junction tree and tables) over the same variables, with
// the same names, categories and bins, and K mixing weights:
//
//   P(x) = sum over c of w_c P_c(x).
//
// The component is a hidden cause of every variable; a mixture of models
// of small width holds dependences that no one of them does. A file of one
// model reads as a mixture of one component of weight 1, and every verb of
// htree_model works on a mixture; with one component it does exactly what
// it does on the model.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/model.h"

struct Mixture {
  std::vector<double> weights;  // by component: above 0, summing to 1
  std::vector<Model> components;

  int size() const { return (int)components.size(); }
  // The variables, their categories and bins, as every component has them.
  const Model &first() const { return components[0]; }
};

// A mixture of the one model m, of weight 1.
Mixture single_mixture(Model m);

// Whether a mixture is consistent, or the first thing wrong with it, in
// words: at least one component, one weight per component, each finite and
// above 0, together summing to 1 within 1e-9; every component consistent
// (check_model, its message prefixed by "component C: ", C from 1); and every
// component with the first one's names, categories, bins, k, rows and
// estimator.
bool check_mixture(const Mixture &x, std::string &why);

// The free parameters: those of every component, plus K - 1 weights.
int64_t free_parameters(const Mixture &x);

// The name of the component's variable in the exports: "component", or
// with a variable of that name the first of component_2, component_3, ...
// that is none.
std::string component_name(const Model &m);
