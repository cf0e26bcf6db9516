// Fitting the tables of a hypertree's model to samples, in one pass over the
// data. Each hyperedge (and each vertex that no hyperedge holds) counts the
// joint values of its vertices; the families of the tables lie in the
// hyperedges, so their counts are sums of these. The counts are dense
// arrays in mixed radix with room for the categories seen so far (exactly,
// up to 16 a column, then half as many again at a time), so a row costs a
// lookup per value and an increment per hyperedge, and the memory is that of
// the tables.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/int_vec.h"
#include "model/model.h"

// The structure of a model before fitting: the hyperedges of the hypertree
// (nv vertices, width k), its junction tree, and the tables' variables and
// parents in the form the model keeps (model.h); the probabilities are left
// empty.
void model_structure(int nv, int k, const std::vector<IntVec> &hyperedges,
                     const std::vector<int> &jt_order, const std::vector<int> &jt_parent,
                     Model &m);

// Sorts the categories of a column: by numeric value when every one is a
// decimal number (sign, digits, a decimal point, an exponent; "1e3" but not
// "0x10", "inf" or " 5"), ties and the rest bytewise. Returns the
// new position of each category.
std::vector<int> category_order(const std::vector<std::string> &cats);

// Reads the samples of data_name ("-": standard input) and fills the
// names, categories, probabilities and rows of m, whose structure
// model_structure gave it. The data must have m.nv() columns; with header
// its first line names them (names must differ), else they are V1, V2, ...
Status fit_tables(const std::string &data_name, bool header, Model &m);
