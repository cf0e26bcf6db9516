// Bit helpers for sets kept as the bits of 64-bit words.
#pragma once

#include <stdint.h>

// The number of bits set, without a library call where the compiler may not
// use a machine instruction for it.
inline int bit_count(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return (int)((x * 0x0101010101010101ull) >> 56);
}

// The place of the lowest / highest bit set; x must not be 0.
inline int lowest_bit(uint64_t x) { return __builtin_ctzll(x); }
inline int highest_bit(uint64_t x) { return 63 - __builtin_clzll(x); }

// Bit i of a set of words.
inline void set_bit(uint64_t *words, int i) { words[i >> 6] |= 1ull << (i & 63); }
