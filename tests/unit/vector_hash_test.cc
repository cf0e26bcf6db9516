// vector_hf and vector_eq key the index from vertex lists to hyperedges.
// The hash is h = (h << 4) ^ (h >> 28) ^ x on a signed 32-bit h, with the
// right shift arithmetic; the expected values below are worked out by hand.
#include "hash/vector_hash.h"

#include <gtest/gtest.h>
#include <stdint.h>

namespace {

TEST(VectorHf, HandComputedValues) {
  struct Case {
    IntVec list;
    uint32_t hash;
  } cases[] = {
      {{}, 0u},
      {{5}, 5u},
      {{1, 2}, 18u},                              // (1 << 4) ^ 2
      {{1, 2, 3}, 291u},                          // (18 << 4) ^ 3
      {{0, 1, 2, 3}, 291u},                       // a leading 0 leaves h at 0
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 591751048u},  // 0x23456788
      // 2^27 shifts into the sign bit; the next step's arithmetic right shift
      // of 0x80000000 gives 0xFFFFFFF8, not 8.
      {{134217728, 0, 0}, 4294967288u},
      // 2^28 << 4 drops out of 32 bits; 2^28 >> 28 leaves 1.
      {{268435456, 0}, 1u},
      // -1 is all ones: (-1 << 4) ^ (-1 >> 28) = 0xFFFFFFF0 ^ 0xFFFFFFFF = 15.
      {{-1}, 4294967295u},
      {{-1, 0}, 15u},
  };
  for (const Case &c : cases) {
    ::testing::Message m;
    for (int x : c.list) m << x << " ";
    EXPECT_EQ(vector_hf(c.list), c.hash) << "list " << m;
  }
}

TEST(VectorEq, SameLengthAndElementsInOrder) {
  struct Case {
    IntVec a, b;
    bool equal;
  } cases[] = {
      {{}, {}, true},
      {{1, 2, 3}, {1, 2, 3}, true},
      {{1, 2}, {2, 1}, false},           // order counts
      {{0, 1, 2, 3}, {1, 2, 3}, false},  // same hash, different lists
      {{1, 2}, {1, 2, 3}, false},        // a prefix is not equal
      {{}, {0}, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vector_eq(c.a, c.b), c.equal);
    EXPECT_EQ(vector_eq(c.b, c.a), c.equal);
  }
}

}  // namespace
