#include "std/int_vec.h"

std::ostream &operator<<(std::ostream &os, const IntVec &v) {
  os << "[";
  for (size_t i = 0; i < v.size(); i++) {
    if (i) os << ";";
    os << v[i];
  }
  return os << "]";
}
