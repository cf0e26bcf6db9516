#include "base/int_vec.h"

#include <sstream>

std::ostream &operator<<(std::ostream &os, const IntVec &v) {
  os << "[";
  for (size_t i = 0; i < v.size(); i++) {
    if (i) os << ";";
    os << v[i];
  }
  return os << "]";
}

std::string list_text(const IntVec &v) {
  std::ostringstream os;
  os << v;
  return os.str();
}
