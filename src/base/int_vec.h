// IntVec: a growable vector of int; vertex lists are IntVecs in ascending order.
#pragma once

#include <ostream>
#include <string>
#include <vector>

typedef std::vector<int> IntVec;

// Writes "[a;b;c]": no spaces, no line end.
std::ostream &operator<<(std::ostream &os, const IntVec &v);
// The same as a string, for messages.
std::string list_text(const IntVec &v);
