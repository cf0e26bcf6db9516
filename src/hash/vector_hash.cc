#include "hash/vector_hash.h"

uint32_t vector_hf(const IntVec &v) {
  int32_t h = 0;
  for (int x : v) {
    // Shift the bits as unsigned so that dropping the top bits is defined;
    // the right shift of the signed value is arithmetic.
    int32_t left = (int32_t)((uint32_t)h << 4);
    h = left ^ (h >> 28) ^ x;
  }
  return (uint32_t)h;
}

bool vector_eq(const IntVec &a, const IntVec &b) { return a == b; }
