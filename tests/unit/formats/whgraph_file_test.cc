// The whgraph file: read_whgraph fills the store in record order, refuses
// a bad file with an Error at the check's site that names the record and
// its line (as greedy_htree prints it, its failed-check line), and reads
// back what write_whgraph writes.
#include "formats/whgraph_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/greedy_htree/check_lines.h"
#include "base/output_file.h"
#include "run_fixture.h"

namespace {

using run_fixture::read_whgraph_text;

const char *const kThree = run_fixture::kThreeExample;

// kThree with its first occurrence of from replaced by to.
std::string three_with(const std::string &from, const std::string &to) {
  std::string s = kThree;
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The record order alone decides the hyperedge indices.
TEST(ReadWhgraph, IndicesFollowRecordOrder) {
  std::vector<IntVec> ascending = run_fixture::all_subsets(5, 2);
  std::vector<IntVec> reversed(ascending.rbegin(), ascending.rend());
  std::vector<IntVec> rotated = ascending;
  std::rotate(rotated.begin(), rotated.begin() + 11, rotated.end());
  auto weight = [](const IntVec &v) {
    double s = 0.25;
    for (int x : v) s = 10 * s + x;
    return s;
  };
  for (const auto &order : {ascending, reversed, rotated}) {
    Whgraph g;
    ASSERT_TRUE(read_whgraph_text(run_fixture::whgraph_text(5, 2, weight, order), g).ok());
    ASSERT_EQ(g.nh, 26);  // 1 + 5 + 10 + 10
    double total = 0, singles = 0;
    for (int i = 0; i < g.nh; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(g.vertices(i), order[i]);
      EXPECT_EQ(g.find(order[i]), i);
      EXPECT_EQ(g.weight_of(i), weight(order[i]));
      total += weight(order[i]);
      if (order[i].size() == 1) singles += weight(order[i]);
    }
    // The sums in record order.
    EXPECT_EQ(g.whgraph_weight, total);
    EXPECT_EQ(g.singleton_weight, singles);
  }
}

// Bad files, each refused at its check: the site, the line of the token
// that failed, and what is wrong.
TEST(ReadWhgraph, BadFilesAreErrorsAtTheirSites) {
  struct Case {
    std::string text;
    CheckSite site;
    int64_t line;
    std::string what;
  } cases[] = {
      {"3 7", CheckSite::whgraph_count_unreadable, 1, "header: k: end of file"},
      {"3 x 1\n", CheckSite::whgraph_count_unreadable, 1, "header: nh: 'x' is not an integer"},
      {"", CheckSite::whgraph_count_unreadable, 1, "header: nv: end of file"},
      {"0 7 1\n", CheckSite::whgraph_counts, 1, "header: nv = 0, nh = 7, k = 1"},
      {"3 7\n0\n", CheckSite::whgraph_counts, 2, "header: nv = 3, nh = 7, k = 0"},
      {"2 4 3\n", CheckSite::whgraph_k_above_nv, 1, "header: k = 3, nv = 2"},
      {"3 6 1\n", CheckSite::whgraph_nh, 1,
       "header: nh = 6, but nv = 3, k = 1 give 7 vertex subsets of at most 2 vertices"},
      {"40 7 30\n", CheckSite::whgraph_too_many_records, 1,
       "header: nv = 40, k = 30: a complete file would hold more than 2147483647 records"},
      {three_with("2 0 1 3.0", "3 0 1 3.0"), CheckSite::whgraph_size, 6,
       "record 4: 3 vertices, not 0 to 2"},
      {three_with("2 0 1 3.0", "x 0 1 3.0"), CheckSite::whgraph_size_unreadable, 6,
       "record 4: number of vertices: 'x' is not an integer"},
      {three_with("2 0 1 3.0", "2 0 3 3.0"), CheckSite::whgraph_vertex_range, 6,
       "record 4: vertex 3 not in 0..2"},
      {three_with("2 0 1 3.0", "2 0 -1 3.0"), CheckSite::whgraph_vertex_range, 6,
       "record 4: vertex -1 not in 0..2"},
      {three_with("2 0 1 3.0", "2 0 1.0 3.0"), CheckSite::whgraph_vertex_unreadable, 6,
       "record 4: vertex 2 of 2: '1.0' is not an integer"},
      {three_with("2 0 1 3.0", "2 1 1 3.0"), CheckSite::whgraph_vertex_repeated, 6,
       "record 4: vertex 1 repeated"},
      {three_with("2 0 1 3.0", "2 0 1 x"), CheckSite::whgraph_weight_unreadable, 6,
       "record 4: weight: 'x' is not a number"},
      {three_with("2 0 1 3.0", "2 0 1 inf"), CheckSite::whgraph_weight_finite, 6,
       "record 4: weight 'inf' is not a finite double"},
      {three_with("2 0 1 3.0", "2 0 1 1e999"), CheckSite::whgraph_weight_finite, 6,
       "record 4: weight '1e999' is not a finite double"},
      {three_with("2 2 0 1.0", "2 1 0 1.0"), CheckSite::whgraph_list_repeated, 7,
       "record 5: vertex list [0;1] already given by record 4"},
      // Records over several lines: the line of the token that failed.
      {three_with("2 0 1 3.0", "2\n0\n3 3.0"), CheckSite::whgraph_vertex_range, 8,
       "record 4: vertex 3 not in 0..2"},
      // '#' lines at the head count as lines.
      {"# a\n#\n" + three_with("2 0 1 3.0", "2 0 3 3.0"), CheckSite::whgraph_vertex_range, 8,
       "record 4: vertex 3 not in 0..2"},
      {"3 7 1\n0 0.0\n1 0 1.5\n", CheckSite::whgraph_size_unreadable, 4,
       "record 2: number of vertices: end of file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    run_fixture::TestFile file(".whgraph");
    Whgraph g;
    Status s = read_whgraph(file.write(c.text), g);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, Error::input);
    EXPECT_EQ(s.error().site, c.site);
    EXPECT_EQ(s.error().source, file.path());
    EXPECT_EQ(s.error().line, c.line);
    EXPECT_EQ(s.error().what, c.what);
  }
}

// The README's example of a failed check: examples/three.whgraph with its
// record "2 0 1 3.0" changed to "2 0 3 3.0", and the line greedy_htree
// prints for it.
TEST(ReadWhgraph, TheReadmeExampleLine) {
  Whgraph g;
  Status s = read_whgraph_text(three_with("2 0 1 3.0", "2 0 3 3.0"), g);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(check_line("greedy_htree", s.error()),
            "greedy_htree: src/greedy_htree/whgraph_reader.cc:92: void read_whgraph(const string "
            "&): Assertion `0 <= hv[i] && hv[i] < nv' failed: record 4: vertex 3 not in 0..2");
}

// A file that cannot be opened is the Error of the input.
TEST(ReadWhgraph, AMissingFileIsAnError) {
  Whgraph g;
  Status s = read_whgraph(testing::TempDir() + "whgraph_file_test_no_such_file", g);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().site, CheckSite::open_read);
}

// What write_whgraph writes, with its comment lines and by several
// threads, reads back record for record: the counts, the canonical order
// and every weight to the last bit.
TEST(WriteWhgraph, ReadsBack) {
  const int nv = 9, k = 3;
  auto weight = [](const int *v, int s) {
    double w = s == 0 ? 0.5 : 1.0 / 3;
    for (int i = 0; i < s; i++) w = w * 1.1 - v[i] * 1e-7;
    return w;
  };
  run_fixture::TestFile file(".whgraph");
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    OutputFile out;
    ASSERT_TRUE(out.open(file.path()).ok());
    write_whgraph(out, nv, k, weight, {"# one\n", "# two\n"}, threads);
    ASSERT_TRUE(out.commit().ok());
    Whgraph g;
    Status s = read_whgraph(file.path(), g);
    ASSERT_TRUE(s.ok()) << s.error().what;
    EXPECT_EQ(g.nv, nv);
    EXPECT_EQ(g.k, k);
    std::vector<IntVec> order = run_fixture::all_subsets(nv, k);
    ASSERT_EQ(g.nh, (int)order.size());
    for (int h = 0; h < g.nh; h++) {
      ASSERT_EQ(g.vertices(h), order[h]) << h;
      ASSERT_EQ(g.weight_of(h), weight(order[h].data(), (int)order[h].size())) << h;
    }
  }
}

}  // namespace
