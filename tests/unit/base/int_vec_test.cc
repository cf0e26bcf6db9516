// Printing an IntVec: "[", the elements separated by ";", "]", and nothing else.
#include "base/int_vec.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string printed(const IntVec &v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

TEST(IntVecPrint, BracketsAndSemicolons) {
  EXPECT_EQ(printed({}), "[]");
  EXPECT_EQ(printed({7}), "[7]");
  EXPECT_EQ(printed({0, 4, 9}), "[0;4;9]");
  EXPECT_EQ(printed({-3, 120000}), "[-3;120000]");
}

TEST(IntVecPrint, ReturnsTheStreamForChaining) {
  std::ostringstream os;
  os << IntVec{1, 2} << " and " << IntVec{} << "\n";
  EXPECT_EQ(os.str(), "[1;2] and []\n");
}

}  // namespace
