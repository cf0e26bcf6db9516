// A fitted model: a decomposable model over the vertices of a hypertree,
// kept in the form of a Bayesian network, one conditional probability table
// per variable. Each table's family (the variable and its parents) lies in
// one hyperedge, so the hyperedges with their junction tree carry exact
// inference.
//
// The tables are built from the hypertree in its junction-tree order: the
// vertices of a root hyperedge form a chain (each given those before it, in
// ascending order), and each further hyperedge's new vertices are given its
// separator (the vertices it shares with its parent in the junction tree)
// and the new vertices before them.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/int_vec.h"

using std::string;

// The version of the model file that this program writes and reads.
const int kModelVersion = 1;

// P(var | parents). p holds one row per configuration of the parents, the
// configurations in mixed radix with the first parent slowest; each row holds
// the probabilities of var's categories in their order, so that
//   p[config * ncat(var) + value],  config = (..(c0 * n1 + c1) * n2 + c2 ..).
// This is the order of BIF, XMLBIF, the UAI format and Hugin's potentials.
struct Cpt {
  int var = -1;
  IntVec parents;  // ascending, without var
  std::vector<double> p;
};

struct Estimator {
  enum Kind { ml, lidstone, bdeu };
  Kind kind = ml;
  double alpha = 0;  // lidstone: the pseudo-count of every cell
  double ess = 0;    // bdeu: the equivalent sample size
};

struct Model {
  std::vector<string> names;                    // by variable; distinct
  std::vector<std::vector<string>> categories;  // by variable; at least one, distinct
  // By variable: for a column of numbers put in bins, the upper ends of all
  // bins but the last, ascending, and its first cuts[v].size() + 1
  // categories are the bins; empty for other variables. Empty altogether
  // when no variable has bins.
  std::vector<std::vector<double>> cuts;
  int k = 0;                       // the width of the hypertree
  std::vector<IntVec> hyperedges;  // ascending vertex lists
  // The junction tree: the hyperedges in the order taken (each after its
  // parent) and the parent of each hyperedge (by hyperedge, -1 for a root).
  std::vector<int> jt_order;
  std::vector<int> jt_parent;
  // One table per variable, in an order where parents come before their
  // children (the order of forward sampling).
  std::vector<Cpt> cpts;
  Estimator estimator;
  int64_t rows = 0;  // the training rows the tables were fitted on

  int nv() const { return (int)names.size(); }
  int ncat(int v) const { return (int)categories[v].size(); }
};

// The category that a value of variable v in data stands for: for a
// variable with bins, the label of the bin of a decimal number; the value
// itself otherwise.
std::string_view category_text(const Model &m, int v, std::string_view value);

// The names a model gives the columns of data without a header: V1, V2, ...
std::vector<std::string> default_names(int nv);

// The number of parent configurations of a table (the rows of its p).
int64_t parent_configs(const Model &m, const Cpt &c);

// The free parameters of the tables: sum over the tables of the parent
// configurations times (categories - 1).
int64_t free_parameters(const Model &m);

// cpt_of[v]: the index in m.cpts of variable v's table.
std::vector<int> cpt_index(const Model &m);

// For each table (by index in m.cpts) the hyperedge that holds its family:
// the first in junction-tree order that does.
std::vector<int> home_hyperedges(const Model &m);

// Whether a model is consistent, or the first thing wrong with it, in words
// ("the table of 'b' has 6 probabilities, not 4"). Checked: the names and
// categories, the hyperedges (vertices in range, ascending, acyclic, with a
// junction tree that is one of theirs), one table per variable, parents that
// are variables other than the child, parents before children in the table
// order (else a cycle is named), each family inside a hyperedge, the table
// sizes, and every probability finite, in [0, 1], each row summing to 1
// within 1e-9 per category.
bool check_model(const Model &m, string &why);
