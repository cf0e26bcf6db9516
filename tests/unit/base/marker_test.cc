// Stamped marks: a new round takes every mark off at once, a mark keeps the
// value given with it, and number() numbers items in the order first met.
#include "base/marker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Marker, RoundsTakeEveryMarkOff) {
  Marker m;
  m.assign(5);
  m.new_round();
  for (size_t i = 0; i < 5; i++) EXPECT_FALSE(m.marked(i)) << i;
  m.mark(1, 40);
  m.mark(3);
  EXPECT_TRUE(m.marked(1));
  EXPECT_TRUE(m.marked(3));
  EXPECT_FALSE(m.marked(2));
  EXPECT_EQ(m.value(1), 40u);
  EXPECT_EQ(m.value(3), 0u);
  m.mark(1, 7);  // marked again: the new value holds
  EXPECT_EQ(m.value(1), 7u);
  m.new_round();
  for (size_t i = 0; i < 5; i++) EXPECT_FALSE(m.marked(i)) << i;
  // Items added later start unmarked, the old ones keep this round's marks.
  m.mark(4, 2);
  m.grow(8);
  EXPECT_EQ(m.size(), 8u);
  EXPECT_TRUE(m.marked(4));
  for (size_t i = 5; i < 8; i++) EXPECT_FALSE(m.marked(i)) << i;
}

// The vertices 9 3 9 0 3 5 are numbered 0 1 0 2 1 3, with four met; in the
// next round the numbering starts again.
TEST(Marker, NumbersItemsInTheOrderFirstMet) {
  Marker m;
  m.assign(10);
  m.new_round();
  uint32_t count = 0;
  std::vector<uint32_t> got;
  for (int v : {9, 3, 9, 0, 3, 5}) got.push_back(m.number(v, count));
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 0, 2, 1, 3}));
  EXPECT_EQ(count, 4u);
  m.new_round();
  count = 0;
  EXPECT_EQ(m.number(5, count), 0u);
  EXPECT_EQ(m.number(9, count), 1u);
  EXPECT_EQ(count, 2u);
}

}  // namespace
