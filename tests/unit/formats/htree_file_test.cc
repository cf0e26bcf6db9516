// The htree reader's rule of a hyperforest: 0 to nv hyperedges of 1 to k+1
// distinct vertices, none named twice or inside another, acyclic, vertices
// in none allowed; the junction forest it gets has a root per tree. A
// hypertree is one too, while the rule of a whole hypertree keeps refusing
// a forest with its own message.
#include "formats/htree_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_files.h"

namespace {

HtreeRules forest_rules() {
  HtreeRules r;
  r.forest = true;
  return r;
}

// Reads text under rules and builds its junction tree. The file is named
// after the test, which may run beside the others.
Status load(const std::string &text, const HtreeRules &rules, HtreeFile &t, JunctionTree &jt) {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  TRY(read_htree_file(temp_files::write("htree_file", name + ".htree", text), rules, t));
  return checked_junction_tree(t, rules, jt);
}

int roots(const JunctionTree &jt) {
  return (int)std::count(jt.parent.begin(), jt.parent.end(), -1);
}

TEST(HtreeForest, GoodFilesAndTheirTrees) {
  struct Case {
    std::string text;
    int trees;  // the roots of the junction forest, counted by hand
    bool full;  // a whole hypertree
  } cases[] = {
      {"4 2 1\n2 0 1\n2 2 3\n", 2, false},             // two independent pairs
      {"4 3 1\n2 0 1\n2 1 2\n2 2 3\n", 1, true},       // a path: a tree is a forest
      {"5 0 2\n", 0, false},                           // no hyperedges, all vertices alone
      {"2 0 2\n", 0, true},                            // k = nv: the hypertree of none
      {"6 3 2\n3 0 1 2\n2 2 3\n1 5\n", 2, false},      // sizes 3, 2 and 1; vertex 4 in none
      {"3 3 2\n1 0\n1 1\n1 2\n", 3, false},            // n = nv: a vertex each
      {"7 3 2\n2 5 6\n3 0 1 2\n3 1 2 3\n", 2, false},  // a tree of two and a pair
      {"5 2 2\n3 4 3 2\n2 1 0\n", 2, false},           // vertices in any order
      {"6 3 3\n2 0 1\n2 1 2\n4 2 3 4 5\n", 1, false},  // one tree of mixed sizes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    HtreeFile t;
    JunctionTree jt;
    Status s = load(c.text, forest_rules(), t, jt);
    ASSERT_TRUE(s.ok()) << s.error().what;
    EXPECT_EQ(roots(jt), c.trees);
    EXPECT_EQ(full_hypertree(t), c.full);
    for (const IntVec &e : t.edges) EXPECT_TRUE(std::is_sorted(e.begin(), e.end()));
  }
}

TEST(HtreeForest, BadFilesNameLineAndWhat) {
  struct Case {
    std::string text;
    int line;
    std::string what;
  } cases[] = {
      {"4 5 1\n", 1, "header \"4 5 1\": 5 hyperedges, but a hyperforest of nv = 4 has 0 to 4"},
      {"4 -1 1\n", 1, "header \"4 -1 1\": -1 hyperedges, but a hyperforest of nv = 4 has 0 to 4"},
      {"3 0 4\n", 1, "header \"3 0 4\": k = 4 is more than nv = 3"},
      {"0 0 1\n", 1, "header \"0 0 1\": nv and k must be at least 1"},
      {"4 2 1\n2 0 1\n3 1 2 3\n", 3,
       "hyperedge 2: 3 vertices, a hyperedge of a hyperforest of k = 1 has 1 to 2"},
      {"4 1 1\n0\n", 2,
       "hyperedge 1: 0 vertices, a hyperedge of a hyperforest of k = 1 has 1 to 2"},
      {"4 2 2\n2 0 4\n", 2, "hyperedge 1 (2 0 4): vertex 4 not in 0..3"},
      {"4 2 2\n2 1 1\n", 2, "hyperedge 1 (2 1 1): vertex 1 repeated"},
      {"4 2 2\n2 0 1\n2 1 0\n", 3,
       "hyperedge 2 (2 1 0): the same vertex set as hyperedge 1 (line 2)"},
      {"4 3 2\n2 0 1\n2 1 2\n2 0 2\n", 4,
       "hyperedge 3 (2 0 2): closes a cycle: its vertices 0 2, which it shares with the "
       "hyperedges met before it, lie in no single one of them"},
      // Inside another, before or after it in the file, or a vertex alone
      // that a hyperedge holds.
      {"4 2 2\n2 0 1\n3 0 1 2\n", 2,
       "hyperedge 1 (2 0 1): lies inside hyperedge 2 (line 3); the hyperedges of a hyperforest "
       "are its maximal vertex sets"},
      {"5 3 2\n3 0 1 2\n3 2 3 4\n2 3 4\n", 4,
       "hyperedge 3 (2 3 4): lies inside hyperedge 2 (line 3)"},
      {"4 2 1\n2 2 3\n1 3\n", 3, "hyperedge 2 (1 3): lies inside hyperedge 1 (line 2)"},
      {"4 1 1\n2 0 1\n2 1 2\n", 3, "'2' after the last of the 1 hyperedges"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    HtreeFile t;
    JunctionTree jt;
    Status s = load(c.text, forest_rules(), t, jt);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, Error::verdict);
    EXPECT_EQ(s.error().line, c.line);
    EXPECT_NE(s.error().what.find(c.what), std::string::npos) << s.error().what;
  }
}

// The rule of a whole hypertree (htree_improve's) refuses a forest with the
// messages it has always given.
TEST(HtreeForest, TheHypertreeRuleKeepsItsMessages) {
  HtreeRules full;
  struct Case {
    std::string text, what;
  } cases[] = {
      {"4 2 1\n2 0 1\n2 2 3\n",
       "header \"4 2 1\": 2 hyperedges, but a hypertree of nv = 4, k = 1 has nv-k = 3"},
      {"4 3 1\n2 0 1\n1 2\n2 2 3\n",
       "hyperedge 2: 1 vertices, a hyperedge of a hypertree of k = 1 has 2"},
      // k past nv: nv-k is negative, and a header announcing that many is
      // no hypertree.
      {"4 -2 6\n", "header \"4 -2 6\": k = 6 is more than nv = 4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    HtreeFile t;
    JunctionTree jt;
    Status s = load(c.text, full, t, jt);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().what.find(c.what), 0u) << s.error().what;
  }
}

}  // namespace
