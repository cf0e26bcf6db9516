// The model of a hypertree: its file read back bit for bit, a file cut or
// edited into inconsistency refused with its reason, and fitted tables
// worked out by hand.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <map>
#include <random>
#include <string>

#include "model/fit.h"
#include "model/model_file.h"
#include "temp_files.h"

namespace {

// Three variables on the path a - b - c (k = 1): hyperedges {0,1} and {1,2},
// the second hung below the first. Tables: a; b | a; c | b.
Model path_model() {
  Model m;
  model_structure(3, 1, {{0, 1}, {1, 2}}, {0, 1}, {-1, 0}, m);
  m.names = {"a", "b", "c"};
  m.categories = {{"x", "y"}, {"0", "1", "2"}, {"u", "v"}};
  m.cpts[0].p = {0.25, 0.75};
  m.cpts[1].p = {0.1, 0.2, 0.7, 1.0 / 3, 1.0 / 3, 1.0 / 3};
  m.cpts[2].p = {0.5, 0.5, 5e-324, 1 - 5e-324, 0.3, 0.7};
  m.rows = 12;
  return m;
}

TEST(ModelFile, ReadsBackBitForBitWithAnyBytesInNamesAndCategories) {
  Model m = path_model();
  m.names = {"plain", std::string("q\"uo\\te\n\t\x01", 10) + std::string(1, '\0'),
             "caf\xC3\xA9 \xFF\xFE end"};
  m.categories[0] = {"", "\xED\xA0\x80"};  // an encoded surrogate is no UTF-8
  m.estimator.kind = Estimator::lidstone;
  m.estimator.alpha = 0.1;
  std::string why;
  ASSERT_TRUE(check_model(m, why)) << why;
  const std::string text = model_text(m);
  Model back;
  Status read = parse_model(text, back);
  ASSERT_TRUE(read.ok()) << read.error().what;
  EXPECT_EQ(back.names, m.names);
  EXPECT_EQ(back.categories, m.categories);
  EXPECT_EQ(back.hyperedges, m.hyperedges);
  EXPECT_EQ(back.jt_parent, m.jt_parent);
  ASSERT_EQ(back.cpts.size(), m.cpts.size());
  for (size_t i = 0; i < m.cpts.size(); i++) {
    EXPECT_EQ(back.cpts[i].var, m.cpts[i].var);
    EXPECT_EQ(back.cpts[i].parents, m.cpts[i].parents);
    ASSERT_EQ(back.cpts[i].p.size(), m.cpts[i].p.size());
    EXPECT_EQ(memcmp(back.cpts[i].p.data(), m.cpts[i].p.data(), m.cpts[i].p.size() * 8), 0);
  }
  EXPECT_EQ(back.estimator.alpha, 0.1);
  EXPECT_EQ(model_text(back), text);
  // The text is JSON a strict reader takes: no raw control byte, valid UTF-8.
  for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 || c == '\n') << (int)c;
}

// A file edited by hand and saved with a byte-order mark and CRLF line ends
// reads as the file it was.
TEST(ModelFile, AByteOrderMarkAndCrlfLineEndsAreRead) {
  const std::string text = model_text(path_model());
  std::string edited = "\xEF\xBB\xBF";
  for (char c : text) edited += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Model back;
  Status read = parse_model(edited, back);
  ASSERT_TRUE(read.ok()) << read.error().what;
  EXPECT_EQ(model_text(back), text);
}

TEST(ModelFile, EveryCutOfAFileIsRefused) {
  const std::string text = model_text(path_model());
  // The last byte is the final line end, which JSON may do without.
  for (size_t n = 0; n + 1 < text.size(); n++) {
    Model back;
    Status s = parse_model(text.substr(0, n), back);
    ASSERT_FALSE(s.ok()) << n;
    EXPECT_FALSE(s.error().what.empty()) << n;  // a refusal says why
  }
  Model back;
  Status s = parse_model(text.substr(0, text.size() - 1), back);
  EXPECT_TRUE(s.ok()) << s.error().what;
}

std::string replaced(std::string s, const std::string &from, const std::string &to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(ModelFile, EditsIntoInconsistencyAreRefusedWithTheirReason) {
  const std::string text = model_text(path_model());
  struct Case {
    std::string from, to, reason;
  } cases[] = {
      {"\"version\": 1", "\"version\": 2", "version 2: this program reads version 1"},
      {"\"format\": \"htree_model\"", "\"format\": \"other\"", "not an htree_model file"},
      {"[[0.25, 0.75]]", "[[0.25, 0.7]]", "the table of 'a': row 1 sums to"},
      {"[[0.25, 0.75]]", "[[-0.25, 1.25]]", "the table of 'a': row 1 holds -0.25"},
      {"[[0.25, 0.75]]", "[[0.25, 0.75], [0.5, 0.5]]", "has 4 probabilities, not 2"},
      {"[[0.25, 0.75]]", "[[0.25, 0.75, 0]]", "a row of 3 probabilities for 2 categories"},
      {"\"variable\": 2, \"parents\": [1]", "\"variable\": 2, \"parents\": [7]",
       "the integer 7 is not in 0..2"},
      {"\"variable\": 1, \"parents\": [0]", "\"variable\": 1, \"parents\": [1]",
       "has it as its own parent"},
      // a gets b as its parent: a -> b -> a.
      {"\"variable\": 0, \"parents\": []", "\"variable\": 0, \"parents\": [1]",
       "the parents form a cycle (parent -> child): 'a' -> 'b' -> 'a'"},
      {"\"variable\": 2, \"parents\": [1]", "\"variable\": 2, \"parents\": [0]",
       "the family of 'c' lies in no hyperedge"},
      {"\"hyperedges\": [[0, 1], [1, 2]]", "\"hyperedges\": [[0, 1], [0, 2]]",
       "the family of 'c' lies in no hyperedge"},
      {"\"parent\": [-1, 0]", "\"parent\": [1, -1]",
       "the parent of hyperedge 0 does not come before it"},
      {"\"categories\": [\"u\", \"v\"]", "\"categories\": [\"u\", \"u\"]",
       "has the category 'u' twice"},
      {"{\"name\": \"c\"", "{\"name\": \"a\"", "two variables are named 'a'"},
      {"\"rows\": 12,", "\"rows\": 12, \"rows\": 12,", "the key \"rows\" is given twice"},
      {"\"rows\": 12,", "\"colour\": 12,", "an unknown key \"colour\""},
      {"\"rows\": 12,", "", "the key \"rows\" is missing"},
      {"0.25", "0.25e", "no digits in an exponent"},
      {"0.25", "NaN", "expected a number"},
      {"\"k\": 1", "\"k\": 4", "k = 4 with 3 variables"},
      {"\n}\n", "\n}\n{}", "text after the end of the model"},
  };
  for (const Case &c : cases) {
    Model back;
    Status s = parse_model(replaced(text, c.from, c.to), back);
    ASSERT_FALSE(s.ok()) << c.to;
    EXPECT_EQ(s.error().kind, Error::input);
    EXPECT_NE(s.error().what.find(c.reason), std::string::npos) << c.to << ": " << s.error().what;
  }
}

// The tables fitted to rows (a header, then one row per line, values
// separated by commas) on the path a - b - c or on other hyperedges (each
// hung below the one before), and the Error when the fit fails.
Model fitted(const std::string &rows, Estimator est, Status *status = nullptr,
             const std::vector<IntVec> &edges = {{0, 1}, {1, 2}}, int k = 1) {
  Model m;
  std::vector<int> order, parent;
  for (int e = 0; e < (int)edges.size(); e++) order.push_back(e), parent.push_back(e - 1);
  model_structure(3, k, edges, order, parent, m);
  m.estimator = est;
  // A file of each test's own: the tests run as processes side by side.
  std::string path = temp_files::write(
      "model_test",
      std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".csv", rows);
  Status s = fit_tables(path, true, m);
  if (status)
    *status = s;
  else
    EXPECT_TRUE(s.ok()) << s.error().what;
  return m;
}

// a, b, c; b's categories 10, 9, 2 sort by value: 2, 9, 10.
const char kRows[] =
    "a,b,c\n"
    "x,10,u\n"
    "x,10,v\n"
    "y,9,u\n"
    "x,2,u\n"
    "y,10,u\n"
    "y,9,u\n";

TEST(Fit, MaximumLikelihoodTablesByHand) {
  Model m = fitted(kRows, Estimator());
  EXPECT_EQ(m.rows, 6);
  EXPECT_EQ(m.names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(m.categories[1], (std::vector<std::string>{"2", "9", "10"}));
  // a: x 3 of 6.
  EXPECT_EQ(m.cpts[0].p, (std::vector<double>{0.5, 0.5}));
  // b | a: a = x: 2 once, 10 twice; a = y: 9 twice, 10 once.
  EXPECT_EQ(m.cpts[1].p, (std::vector<double>{1.0 / 3, 0, 2.0 / 3, 0, 2.0 / 3, 1.0 / 3}));
  // c | b: b = 2: u; b = 9: u u; b = 10: u v u.
  EXPECT_EQ(m.cpts[2].p, (std::vector<double>{1, 0, 1, 0, 2.0 / 3, 1.0 / 3}));
  std::string why;
  EXPECT_TRUE(check_model(m, why)) << why;
}

TEST(Fit, SmoothingAndParentConfigurationsNeverSeen) {
  Estimator lid;
  lid.kind = Estimator::lidstone;
  lid.alpha = 0.5;
  Model l = fitted(kRows, lid);
  // c | b = 2: counts (1, 0): (1 + 0.5) / (1 + 1), (0 + 0.5) / 2.
  EXPECT_DOUBLE_EQ(l.cpts[2].p[0], 0.75);
  EXPECT_DOUBLE_EQ(l.cpts[2].p[1], 0.25);
  Estimator bd;
  bd.kind = Estimator::bdeu;
  bd.ess = 6;
  Model b = fitted(kRows, bd);
  // b | a: q = 2, r = 3, pseudo-count 6 / 6 = 1 per cell; a = x has counts
  // (1, 0, 2): (1+1, 0+1, 2+1) / 6.
  EXPECT_DOUBLE_EQ(b.cpts[1].p[0], 2.0 / 6);
  EXPECT_DOUBLE_EQ(b.cpts[1].p[1], 1.0 / 6);
  EXPECT_DOUBLE_EQ(b.cpts[1].p[2], 3.0 / 6);
  // One hyperedge {a, b, c} (k = 2): c | a, b, where a = y never occurs
  // with b = 2, so that row of c is uniform under maximum likelihood.
  Model m =
      fitted("a,b,c\nx,2,u\ny,9,v\nx,9,u\nx,2,v\nx,2,v\n", Estimator(), nullptr, {{0, 1, 2}}, 2);
  ASSERT_EQ(m.cpts[2].var, 2);
  ASSERT_EQ(m.cpts[2].parents, (IntVec{0, 1}));
  // Rows (a, b): (x, 2) u v v; (x, 9) u; (y, 2) never; (y, 9) v.
  EXPECT_EQ(m.cpts[2].p, (std::vector<double>{1.0 / 3, 2.0 / 3, 1, 0, 0.5, 0.5, 0, 1}));
}

TEST(Fit, ManyCategoriesWidenTheCountsWithoutLosingAny) {
  // b takes 300 values, a and c follow it: the counts of {a, b} and {b, c}
  // are laid out again each time b's extent doubles.
  std::string rows = "a,b,c\n";
  for (int i = 0; i < 900; i++)
    rows += std::string(i % 3 ? "x" : "y") + "," + std::to_string(i % 300) + "," +
            (i % 300 < 150 ? "u" : "v") + "\n";
  Model m = fitted(rows, Estimator());
  ASSERT_EQ(m.categories[1].size(), 300u);
  EXPECT_EQ(m.categories[1][299], "299");
  // b = j comes at i = j, j + 300 and j + 600, all three with a = y when
  // j % 3 == 0; a = y in 300 rows, so P(b = 0 | a = y) = 3 / 300.
  EXPECT_DOUBLE_EQ(m.cpts[1].p[300 + 0], 3.0 / 300);
  // c | b: deterministic.
  EXPECT_EQ(m.cpts[2].p[2 * 0], 1.0);
  EXPECT_EQ(m.cpts[2].p[2 * 299 + 1], 1.0);
}

TEST(Fit, DataThatDoesNotFitTheHypertreeIsAnError) {
  struct Case {
    const char *rows, *why;
  } cases[] = {
      {"a,b\nx,y\n", "2 columns, but the htree has 3 vertices"},
      {"a,b,a\nx,y,z\n", "columns 1 and 3 are both named 'a'"},
      {"a,b,c\n", "no samples after the header line"},
  };
  for (const Case &c : cases) {
    Status s;
    fitted(c.rows, Estimator(), &s);
    ASSERT_FALSE(s.ok()) << c.rows;
    EXPECT_EQ(s.error().kind, Error::input);
    EXPECT_NE(s.error().what.find(c.why), std::string::npos) << s.error().what;
  }
}

}  // namespace

namespace {

// Categories sort by value when every one is a decimal number, else
// bytewise.
TEST(Fit, CategoryOrder) {
  struct Case {
    std::vector<std::string> cats, sorted;
  } cases[] = {
      {{"10", "9", "2"}, {"2", "9", "10"}},
      {{"1e3", "5", "-1.5", "+2"}, {"-1.5", "+2", "5", "1e3"}},
      {{"1.0", "1"}, {"1", "1.0"}},  // equal values: bytewise
      {{"0x10", "2"}, {"0x10", "2"}},
      {{"inf", "1"}, {"1", "inf"}},
      {{" 5", "4"}, {" 5", "4"}},
      {{"?", "10", "9"}, {"10", "9", "?"}},
      {{"1.", ".5", "1e"}, {".5", "1.", "1e"}},
  };
  for (const Case &c : cases) {
    std::vector<int> pos = category_order(c.cats);
    std::vector<std::string> got(c.cats.size());
    for (size_t i = 0; i < c.cats.size(); i++) got[pos[i]] = c.cats[i];
    EXPECT_EQ(got, c.sorted);
  }
}

}  // namespace

namespace {

// Three columns whose categories (up to 40 each) turn up in a random order,
// in one hyperedge: the counts are laid out again many times, one column at
// a time, and the tables must equal those counted directly.
TEST(Fit, TablesEqualDirectCountsWhileTheCountsGrow) {
  std::mt19937 rng(7);
  std::string rows = "a,b,c\n";
  std::map<std::vector<int>, int> n3, n2, n1;
  for (int i = 0; i < 4000; i++) {
    int a = (int)(rng() % 40), b = (int)(rng() % (1 + a % 17)), c = (int)(rng() % 23);
    rows += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "\n";
    n3[{a, b, c}]++;
    n2[{a, b}]++;
    n1[{a}]++;
  }
  Model m = fitted(rows, Estimator(), nullptr, {{0, 1, 2}}, 2);
  ASSERT_EQ(m.cpts.size(), 3u);
  // The categories sort by value; those seen are the ones counted.
  auto value = [&](int v, int x) { return std::stoi(m.categories[v][x]); };
  const Cpt &tc = m.cpts[2];  // c | a, b
  const int ra = m.ncat(0), rb = m.ncat(1), rc = m.ncat(2);
  for (int x = 0; x < ra; x++)
    for (int y = 0; y < rb; y++)
      for (int z = 0; z < rc; z++) {
        const double p = tc.p[((size_t)x * rb + y) * rc + z];
        const int nab = n2.count({value(0, x), value(1, y)}) ? n2[{value(0, x), value(1, y)}] : 0;
        const int nabc = n3.count({value(0, x), value(1, y), value(2, z)})
                             ? n3[{value(0, x), value(1, y), value(2, z)}]
                             : 0;
        ASSERT_EQ(p, nab ? (double)nabc / nab : 1.0 / rc) << x << " " << y << " " << z;
      }
  const Cpt &ta = m.cpts[0];
  for (int x = 0; x < ra; x++) ASSERT_EQ(ta.p[x], (double)n1[{value(0, x)}] / 4000);
}

}  // namespace
