// The UAI writer on a model worked out by hand: the function of variable i
// comes i-th whatever the order of the tables, its scope lists the parents
// and then the child, and its table keeps the child fastest.
#include <gtest/gtest.h>

#include <string>

#include "model/export.h"

TEST(ExportUai, FunctionsByVariableParentsThenChild) {
  Model m;
  m.names = {"a", "b", "c"};
  m.categories = {{"0", "1"}, {"x", "y", "z"}, {"no", "yes"}};
  m.k = 2;
  m.hyperedges = {{0, 1, 2}};
  m.jt_order = {0};
  m.jt_parent = {-1};
  // b first, then a given b, then c given a and b.
  m.cpts = {{1, {}, {0.5, 0.25, 0.25}},
            {0, {1}, {0.5, 0.5, 0.25, 0.75, 1, 0}},
            {2, {0, 1}, {0.125, 0.875, 0.375, 0.625, 0.5, 0.5, 1, 0, 0, 1, 0.0625, 0.9375}}};
  string why;
  ASSERT_TRUE(check_model(m, why)) << why;
  EXPECT_EQ(uai_text(m),
            "BAYES\n"
            "3\n"
            "2 3 2\n"
            "3\n"
            "2 1 0\n"
            "1 1\n"
            "3 0 1 2\n"
            "\n6\n"
            " 0.5 0.5\n"
            " 0.25 0.75\n"
            " 1 0\n"
            "\n3\n"
            " 0.5 0.25 0.25\n"
            "\n12\n"
            " 0.125 0.875\n"
            " 0.375 0.625\n"
            " 0.5 0.5\n"
            " 1 0\n"
            " 0 1\n"
            " 0.0625 0.9375\n");
}
