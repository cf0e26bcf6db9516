// Reading the hseed file: maximal hyperedges that must be part of the result.
#pragma once

#include <string>

using std::string;

// Adds the seed's maximal hyperedges to the hyperforest, in file order.
void read_hseed(const string &name);
