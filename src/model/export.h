// The model in the formats that other tools read, each as the whole
// document's text.
#pragma once

#include <string>

#include "base/error.h"
#include "model/mixture.h"
#include "model/model.h"

// BIF 0.15 (read by bnlearn and pgmpy).
std::string bif_text(const Model &m);
// XMLBIF 0.3 (Weka, pgmpy).
std::string xmlbif_text(const Model &m);
// The UAI format, network type BAYES (toulbar2, libDAI, merlin).
std::string uai_text(const Model &m);
// Hugin's .net format.
std::string net_text(const Model &m);

// A mixture of more than one component in the UAI format, network type
// MARKOV, the component as one more variable (the last): the product of its
// functions is the joint of the component and the variables, w_c P_c(x).
// With one component, the model's BAYES file.
std::string uai_text(const Mixture &x);

// A mixture as one Bayesian network, for BIF, XMLBIF and .net: a hidden root
// (component_name(), its categories "c1" to "cK", its table the weights),
// then each variable given the component and the union of its parents in
// the components, its row for component c being c's table. The network has
// no hyperedges; only the exports read it. Refused, with an Error that says
// why, when the union of the parents has a cycle, or when the tables would
// hold more than max_entries probabilities.
Status mixture_network(const Mixture &x, Model &bn, int64_t max_entries);
