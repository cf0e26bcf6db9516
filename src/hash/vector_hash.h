// Hash and equality of vertex lists.
#pragma once

#include <stdint.h>

#include "std/int_vec.h"

// h = (h << 4) ^ (h >> 28) ^ x over the elements, on a signed 32-bit h whose
// right shift is arithmetic (the sign bit fills the vacated bits).
uint32_t vector_hf(const IntVec &v);
// Same length and the same element at every position.
bool vector_eq(const IntVec &a, const IntVec &b);
