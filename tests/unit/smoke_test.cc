/*
 * Checks one hash value as a minimal test.
 */
#include <gtest/gtest.h>
#include "hash/vector_hash.h"
// The 1 shifts to 16, then 16 ^ 2 gives 18.
TEST(Smoke, Hash) { EXPECT_EQ(vector_hf({1, 2}), 18u); }
