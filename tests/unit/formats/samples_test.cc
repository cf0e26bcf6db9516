// The sample reader: the splitting of lines into values, the numbering of
// categories, tables read the same whatever pieces the text comes in, the
// widths of the code columns, and bad tables refused with an Error that
// names the source and the line.
#include "formats/samples.h"

#include <gtest/gtest.h>
#include <math.h>

#include <map>
#include <string>
#include <vector>

#include "entropy/entropy.h"
#include "hypertree/subset_ranks.h"
#include "temp_files.h"

namespace {

TEST(Samples, SeparatorAndTokens) {
  struct Case {
    const char *text;
    bool comma;
    std::vector<std::string> first;  // values of the first line that is not blank
  } cases[] = {
      {"a b  c\n", false, {"a", "b", "c"}},
      {"\n  \n a,b , c\n", true, {"a", "b", "c"}},
      {"a, ,b\n", true, {"a", "", "b"}},
      {"a\tb,c\n", true, {"a\tb", "c"}},
      {"x\ty\n1,2\n", false, {"x", "y"}},
      // Quoting, with commas only: separators, line ends and "" inside.
      {"\"x,y\",z\n", true, {"x,y", "z"}},
      {" \"a \"\"b\"\"\" , \"\"\n", true, {"a \"b\"", ""}},
      {"\"two\r\nlines\",\"cr\ronly\"\n", true, {"two\r\nlines", "cr\ronly"}},
      {"a\"b,c\"d\n", true, {"a\"b", "c\"d"}},
      {"\"two\nlines\" x\n", false, {"\"two"}},
      {"\"open x\n", false, {"\"open", "x"}},
      {"\"a b\" c\n", false, {"\"a", "b\"", "c"}},
      // Every line end ends a line; a comma on a later line does not count.
      {"a b\rc,d\r", false, {"a", "b"}},
      {"\r\n\r  \ra,b\r", true, {"a", "b"}},
  };
  for (auto &c : cases) {
    EXPECT_EQ(detect_comma(c.text), c.comma) << c.text;
    EXPECT_EQ(split_line(c.text, c.comma), c.first) << c.text;
  }
}

// The codes of a column as a plain vector.
std::vector<uint32_t> column(const SampleTable &t, int v) {
  std::vector<uint32_t> out;
  for (int64_t i = 0; i < t.codes[v].size(); i++) out.push_back(t.codes[v][i]);
  return out;
}

TEST(Samples, CategoriesNumberedByFirstAppearance) {
  SampleTable t;
  ASSERT_TRUE(parse_samples("u,v\r\nb,1\r\n\r\na,1\nb,2\nc,1\n", "test", true, t).ok());
  EXPECT_TRUE(t.comma);
  EXPECT_EQ(t.names, (std::vector<std::string>{"u", "v"}));
  EXPECT_EQ(t.n, 4);
  EXPECT_EQ(t.nv, 2);
  EXPECT_EQ(column(t, 0), (std::vector<uint32_t>{0, 1, 0, 2}));
  EXPECT_EQ(column(t, 1), (std::vector<uint32_t>{0, 0, 1, 0}));
  EXPECT_EQ(t.ncat, (std::vector<uint32_t>{3, 2}));
}

// Whole tables: the names and the rows as the values they hold, from texts
// that quote, end lines in every way and start with a byte-order mark; the
// same whether the text comes at once, byte by byte or in pieces of 7.
TEST(Samples, TablesReadTheSameInAnyPieces) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"a,b\n1,2\n3,4\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"a,b\r\n1,2\r\n3,4\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"a,b\r1,2\r\r3,4", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"a b\r1 2\n3 4\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"\xEF\xBB\xBF"
       "a,b\n1,2\n",
       {"a", "b"},
       {{"1", "2"}}},
      {"\xEF\xBB\xBF"
       "x y\n1 2\n",
       {"x", "y"},
       {{"1", "2"}}},
      {"\"first, last\",\"say \"\"hi\"\"\"\n\"A\nB\",\"\"\n\"A\nB\",x\n",
       {"first, last", "say \"hi\""},
       {{"A\nB", ""}, {"A\nB", "x"}}},
      {"n,m\n\"one\r\nvalue\",1\r\n\"\",2\r\n", {"n", "m"}, {{"one\r\nvalue", "1"}, {"", "2"}}},
      // One column has no commas: white space separates, and quotes are
      // characters.
      {"n\n\"a\nb\"\n", {"n"}, {{"\"a"}, {"b\""}}},
      {std::string("n,m\na\0b,?\n,?\n", 13),
       {"n", "m"},
       {{std::string("a\0b", 3), "?"}, {"", "?"}}},
      // A mark anywhere but at the very start is a byte of the data.
      {"a\n\xEF\xBB\xBF"
       "1\n1\n",
       {"a"},
       {{"\xEF\xBB\xBF"
         "1"},
        {"1"}}},
  };
  for (auto &c : cases) {
    for (size_t piece : {c.text.size(), (size_t)1, (size_t)7}) {
      SampleReader r("pieces", true);
      for (size_t at = 0; at < c.text.size(); at += piece)
        ASSERT_TRUE(r.feed(std::string_view(c.text).substr(at, piece)).ok());
      SampleTable t;
      ASSERT_TRUE(r.finish(t).ok());
      EXPECT_EQ(t.names, c.names) << c.text << " " << piece;
      ASSERT_EQ(t.n, (int64_t)c.rows.size()) << c.text << " " << piece;
      // Codes by first appearance of the expected values.
      for (int v = 0; v < t.nv; v++) {
        std::map<std::string, uint32_t> seen;
        std::vector<uint32_t> want;
        for (auto &row : c.rows) want.push_back(seen.emplace(row[v], seen.size()).first->second);
        EXPECT_EQ(column(t, v), want) << c.text << " " << piece << " column " << v;
        EXPECT_EQ(t.ncat[v], seen.size());
      }
    }
  }
}

TEST(Samples, ColumnsWidenWithTheirCategories) {
  // 300 categories need two bytes a code, 70,000 four; the one-category
  // column stays at one byte.
  std::string text;
  for (int i = 0; i < 70000; i++)
    text += std::to_string(i % 300) + " " + std::to_string(i) + " k\n";
  SampleTable t;
  ASSERT_TRUE(parse_samples(text, "wide", false, t).ok());
  ASSERT_EQ(t.nv, 3);
  EXPECT_EQ(t.codes[0].width(), 2);
  EXPECT_EQ(t.codes[1].width(), 4);
  EXPECT_EQ(t.codes[2].width(), 1);
  EXPECT_EQ(t.ncat, (std::vector<uint32_t>{300, 70000, 1}));
  for (int64_t i = 0; i < 70000; i += 997) {
    EXPECT_EQ(t.codes[0][i], (uint32_t)(i % 300));
    EXPECT_EQ(t.codes[1][i], (uint32_t)i);
    EXPECT_EQ(t.codes[2][i], 0u);
  }
  EXPECT_EQ(t.code_bytes(), 70000u * (2 + 4 + 1));
}

TEST(Samples, ByteOrderMarkIsNoCategory) {
  // A balanced binary column: H = ln 2 with the mark dropped; kept, the
  // first value would be a third category.
  SampleTable t;
  ASSERT_TRUE(parse_samples("\xEF\xBB\xBF"
                            "0\n1\n0\n1\n",
                            "mark", false, t)
                  .ok());
  SubsetRanks idx;
  idx.init(1, 1);
  CountConfig cfg;
  std::vector<double> h = subset_entropies(t, idx, cfg);
  EXPECT_EQ(t.ncat[0], 2u);
  EXPECT_NEAR(h[1], log(2.0), 1e-15);
}

// A bad table is an Error that names the source and the line, in the
// order the text gives it.
TEST(Samples, BadTablesAreErrors) {
  struct Case {
    const char *text;
    bool header;
    int64_t line;
    const char *why;
  } cases[] = {
      {"1 2\n3\n", false, 2, "1 values, but line 1 has 2"},
      {"", false, 0, "no samples"},
      {"\n \n", false, 0, "no samples"},
      {"a,b\n", true, 0, "no samples after the header line"},
      {"a,b\n1,\"2\n", false, 2, "a quoted value is not closed"},
      {"a,b\n1,\"2\"x\n", false, 2, "text after the closing quote of a value"},
      {"a,\"b\nc\",d\n1,2,3\r\n4\n", false, 4, "1 values, but line 1 has 3"},
      {"1,2\r3\r", false, 2, "1 values, but line 1 has 2"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    for (size_t piece : {(size_t)1, (size_t)1000}) {
      SampleReader r("f", c.header);
      Status s;
      std::string_view text(c.text);
      for (size_t at = 0; at < text.size() && s.ok(); at += piece)
        s = r.feed(text.substr(at, piece));
      SampleTable t;
      if (s.ok()) s = r.finish(t);
      ASSERT_FALSE(s.ok()) << piece;
      EXPECT_EQ(s.error().kind, Error::input);
      EXPECT_EQ(s.error().source, "f");
      EXPECT_EQ(s.error().line, c.line);
      EXPECT_EQ(s.error().what, c.why);
    }
    SampleTable t;
    Status whole = parse_samples(c.text, "f", c.header, t);
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error().what, c.why);
  }
}

TEST(Samples, TheWidthIsToldBeforeTheRest) {
  // The check of the width runs on the first line, before a bad later one,
  // and its Error is the reader's.
  std::vector<int64_t> told;
  auto refuse_three = [&](int64_t nv) {
    told.push_back(nv);
    return nv == 3 ? Status(input_error(CheckSite::none, "", 0, "three columns")) : Status();
  };
  SampleTable t;
  {
    SampleReader r("f", false, refuse_three);
    Status s = r.feed("1,2,3\n4\n");
    if (s.ok()) s = r.finish(t);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().what, "three columns");
    EXPECT_EQ(told, std::vector<int64_t>{3});
  }
  // A line wider than allowed is refused without keeping its values.
  {
    SampleReader r("f", false, nullptr, 4);
    Status s = r.feed("1,2,3,4,5\n");
    if (s.ok()) s = r.finish(t);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().line, 1);
    EXPECT_EQ(s.error().what, "5 values, more than 4");
  }
}

// Rows handed to a sink as they are read, with the line each begins on;
// the table then keeps the counts and the names only.
TEST(Samples, RowsGoToTheSink) {
  SampleReader r("f", true);
  std::vector<std::string> header;
  std::vector<std::pair<std::vector<std::string>, int64_t>> rows;
  int nv = 2;
  r.set_header_sink([&](const std::string_view *v, int64_t line) {
    EXPECT_EQ(line, 1);
    header.assign(v, v + nv);
    return Status();
  });
  r.set_row_sink([&](const std::string_view *v, int64_t line) {
    rows.push_back({std::vector<std::string>(v, v + nv), line});
    return Status();
  });
  ASSERT_TRUE(r.feed("a,b\n1,\"x\ny\"\n\n3,4\n").ok());
  SampleTable t;
  ASSERT_TRUE(r.finish(t).ok());
  EXPECT_EQ(header, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(t.names, header);
  EXPECT_EQ(t.n, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first, (std::vector<std::string>{"1", "x\ny"}));
  EXPECT_EQ(rows[0].second, 2);
  EXPECT_EQ(rows[1].first, (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(rows[1].second, 5);
  // An Error of the sink stops the reading.
  SampleReader stop("f", false);
  stop.set_row_sink([&](const std::string_view *, int64_t line) {
    return line == 2 ? Status(input_error(CheckSite::none, "f", line, "refused")) : Status();
  });
  Status s = stop.feed("1\n2\n3\n");
  if (s.ok()) s = stop.finish(t);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().what, "refused");
  EXPECT_EQ(s.error().line, 2);
}

// A table of many pieces (about 2.5 MB) and the values it holds, row by row,
// with the line each row begins on, counted here as the text is made: a
// byte-order mark, a blank line and a header; a column of three values; one
// with a missing value written '?' or left empty; one of 300 values (two
// bytes a code) and one of ids (70,000 values, four bytes); and a quoted
// column whose every other value holds a comma, a doubled quote and three
// line ends (most line ends of the text are inside quotes, so the pieces
// must not end at one). Lines end in turn with a line feed, a carriage return and a line
// feed, and a carriage return; a blank line follows every 1,000th row; one
// quoted value of 300,000 bytes is longer than a piece.
struct MadeTable {
  std::string text;
  std::vector<std::vector<std::string>> rows;
  std::vector<int64_t> lines;  // the line each row begins on
};

MadeTable made_table(int n) {
  MadeTable m;
  int64_t line = 1;
  const char *ends[] = {"\n", "\r\n", "\r"};
  m.text = "\xEF\xBB\xBF\nu,v, w ,x,y\n";
  line += 2;
  size_t next_end = (size_t)1 << 16;
  for (int i = 0; i < n; i++) {
    std::vector<std::string> row = {std::string(1, "abc"[i * 7 % 3]),
                                    i % 5 == 0   ? "?"
                                    : i % 5 == 1 ? ""
                                                 : "m" + std::to_string(i % 2),
                                    std::to_string(i * 31 % 300), "id" + std::to_string(i), ""};
    std::string quoted;
    if (i % 2 == 1) {
      row[4] = "x,\"y\r\nz\n\rw" + std::to_string(i % 4);
      quoted = "\"x,\"\"y\r\nz\n\rw" + std::to_string(i % 4) + "\"";
    } else if (m.text.size() + 100 > next_end) {
      // Across the end of the block the reader takes next (the first 2^16
      // bytes, then every 2^18 bytes): a value of 200 line ends.
      row[4] = std::string(200, '\n');
      quoted = "\"" + row[4] + "\"";
      line += 200;
      next_end += (size_t)1 << 18;
    } else if (i == n / 2) {
      row[4] = std::string(300000, 'L');
      quoted = "\"" + row[4] + "\"";
    } else {
      row[4] = "q" + std::to_string(i % 5);
      quoted = " \"" + row[4] + "\" ";
    }
    m.lines.push_back(line);
    m.text += row[0] + "," + row[1] + "," + row[2] + ", " + row[3] + "," + quoted + ends[i % 3];
    line += 1 + 3 * (i % 2 == 1);
    if (i % 1000 == 999) {
      m.text += "  \n";
      line++;
    }
    m.rows.push_back(row);
  }
  return m;
}

// The table of rows, numbered here by first appearance, against what the
// reader made of the text.
void expect_table(const SampleTable &t, const std::vector<std::vector<std::string>> &rows) {
  ASSERT_EQ(t.n, (int64_t)rows.size());
  ASSERT_EQ(t.nv, (int)rows[0].size());
  for (int v = 0; v < t.nv; v++) {
    std::map<std::string, uint32_t> seen;
    std::vector<std::string> cats;
    std::vector<uint32_t> want;
    for (auto &row : rows) {
      auto it = seen.emplace(row[v], (uint32_t)seen.size());
      if (it.second) cats.push_back(row[v]);
      want.push_back(it.first->second);
    }
    EXPECT_EQ(t.ncat[v], cats.size()) << "column " << v;
    EXPECT_EQ(t.categories[v], cats) << "column " << v;
    EXPECT_EQ(column(t, v), want) << "column " << v;
    EXPECT_EQ(t.codes[v].width(), cats.size() <= 256 ? 1 : cats.size() <= 65536 ? 2 : 4);
  }
}

TEST(Samples, ReadInPiecesAsByOneThread) {
  const MadeTable m = made_table(70000);
  const std::string file = temp_files::write("samples", "pieces.csv", m.text);
  for (int threads : {1, 2, 4, 7}) {
    SCOPED_TRACE(threads);
    SampleTable t;
    ASSERT_TRUE(read_samples(file, true, t, nullptr, (int64_t)1 << 30, threads).ok());
    EXPECT_TRUE(t.comma);
    EXPECT_EQ(t.names, (std::vector<std::string>{"u", "v", "w", "x", "y"}));
    expect_table(t, m.rows);
  }
  // White space between values and carriage returns alone as line ends;
  // lines longer than a piece.
  std::string text;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 200000; i++) {
    rows.push_back({std::to_string(i % 3), "\"" + std::to_string(i % 11), std::to_string(i)});
    if (i % 50000 == 7) rows.back()[2] = std::string(600000, 'w');
    text += rows.back()[0] + "\t" + rows.back()[1] + "  " + rows.back()[2] + "\r";
  }
  const std::string blanks = temp_files::write("samples", "blanks.txt", text);
  for (int threads : {1, 3}) {
    SampleTable t;
    ASSERT_TRUE(read_samples(blanks, false, t, nullptr, (int64_t)1 << 30, threads).ok());
    EXPECT_FALSE(t.comma);
    expect_table(t, rows);
  }
  // A wide table, in pieces larger than a quarter of a megabyte; a column
  // whose categories pass 256 in a later piece.
  std::string wide;
  std::vector<std::vector<std::string>> wide_rows;
  for (int i = 0; i < 2500; i++) {
    std::vector<std::string> row;
    for (int v = 0; v < 700; v++)
      row.push_back(v == 3 ? std::to_string(i / 7) : std::to_string((i * (v + 1)) % (v % 5 + 2)));
    for (int v = 0; v < 700; v++) wide += row[v] + (v < 699 ? "," : "\n");
    wide_rows.push_back(row);
  }
  const std::string wide_file = temp_files::write("samples", "wide.csv", wide);
  for (int threads : {1, 4}) {
    SampleTable t;
    ASSERT_TRUE(read_samples(wide_file, false, t, nullptr, (int64_t)1 << 30, threads).ok());
    expect_table(t, wide_rows);
  }
}

// A table of one-byte values but for some (about 3 MB, many rounds of
// pieces on every thread count tried): values padded with blanks, empty,
// two bytes long; a column of 257 categories whose one-byte values come
// after its first 254 (so their codes are past a byte), and one of 300
// whose rows after the first 1,500 hold only its first three (one-byte)
// ones; line ends of a line feed, a carriage return and one, or a carriage
// return; a blank line every 1,000th row. From row `quoted_from` on, every
// row has a quoted value of 30 line ends (most line ends are inside quotes
// there): the text before holds no quote.
MadeTable plain_table(int n, int quoted_from) {
  MadeTable m;
  int64_t line = 1;
  for (int i = 0; i < n; i++) {
    std::vector<std::string> row;
    for (int v = 0; v < 6; v++)
      row.push_back(std::string(1, "01ab"[(i * (v + 3) + v) % (v % 3 + 2)]));
    row[5] = i < 2000 ? "w" + std::to_string(i % 254) : std::string(1, "xyz"[i % 3]);
    row.push_back(i < 1500 && i % 300 >= 3 ? "v" + std::to_string(i % 300)
                                           : std::string(1, "abc"[i % 3]));
    std::vector<std::string> written = row;
    if (i % 97 == 5) written[1] = " " + row[1];
    if (i % 89 == 3) written[2] = row[2] + "\t";
    if (i % 101 == 7) written[3] = row[3] = "";
    if (i % 103 == 9) written[4] = row[4] = "cd";
    int64_t extra = 0;
    if (i >= quoted_from) {
      row[0] = std::string(30, '\n') + std::to_string(i % 3);
      written[0] = "\"" + row[0] + "\"";
      extra = 30;
    }
    m.lines.push_back(line);
    for (int v = 0; v < 7; v++)
      m.text += written[v] + (v < 6 ? "," : i % 4 == 1 ? "\r\n" : i % 4 == 3 ? "\r" : "\n");
    line += 1 + extra;
    if (i % 1000 == 999) {
      m.text += " \n";
      line++;
    }
    m.rows.push_back(row);
  }
  return m;
}

TEST(Samples, ReadInPiecesPlainTextAsByOneThread) {
  // Quotes from two thirds on, in the last piece of all, and nowhere.
  for (int quoted_from : {150000, 224990, 1 << 30}) {
    SCOPED_TRACE(quoted_from);
    const MadeTable m = plain_table(225000, quoted_from);
    const std::string file = temp_files::write("samples", "plain.csv", m.text);
    for (int threads : {1, 2, 4, 7}) {
      SCOPED_TRACE(threads);
      SampleTable t;
      ASSERT_TRUE(read_samples(file, false, t, nullptr, (int64_t)1 << 30, threads).ok());
      expect_table(t, m.rows);
    }
  }
  // A row short of a value past the first rounds, in text without quotes,
  // as long as a row of one-byte values, whose every other byte is a value
  // its column knows: its line is named whatever the threads.
  MadeTable m = plain_table(225000, 1 << 30);
  size_t at = 0;
  for (int64_t line = 1; line < m.lines[180000]; at++)
    line += m.text[at] == '\n' || (m.text[at] == '\r' && m.text[at + 1] != '\n');
  m.text.insert(at, "0,1,0,1,0,xab\n");
  const std::string bad = temp_files::write("samples", "plain_bad.csv", m.text);
  for (int threads : {1, 2, 4, 7}) {
    SampleTable t;
    Status s = read_samples(bad, false, t, nullptr, (int64_t)1 << 30, threads);
    ASSERT_FALSE(s.ok()) << threads;
    EXPECT_EQ(s.error().line, m.lines[180000]) << threads;
    EXPECT_EQ(s.error().what, "6 values, but line 1 has 7") << threads;
  }
}

TEST(Samples, ReadInPiecesTheFirstFaultInTheFileWins) {
  const MadeTable m = made_table(70000);
  // The line after the last row: all line ends, counted as the reader does.
  int64_t last = 1;
  for (size_t i = 0; i < m.text.size(); i++)
    last += m.text[i] == '\n' || (m.text[i] == '\r' && m.text[i + 1] != '\n');
  // Bad lines go before rows (-1: after the last), from the last up so that
  // the offsets of the earlier stay; the first names its line.
  struct Case {
    std::vector<std::pair<int, std::string>> bad;
    int named;      // the bad line whose line the Error names
    int64_t shift;  // the lines put in before it
    const char *why;
  } cases[] = {
      {{{60001, "1,2,3,4\n"}}, 0, 0, "4 values, but line 2 has 5"},
      {{{50002, "1,2,3,4,\"a\"b\n"}, {65002, "1\n"}},
       0,
       0,
       "text after the closing quote of a value"},
      // A blank line and a row of five empty values are no fault.
      {{{40001, " \r\n,,,,\r\n"}, {69990, ",,,\n"}}, 1, 2, "4 values, but line 2 has 5"},
      {{{-1, "1,2,3,4,\"open\n"}}, 0, 0, "a quoted value is not closed"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.why);
    std::string text = m.text;
    for (auto it = c.bad.rbegin(); it != c.bad.rend(); ++it) {
      size_t at = text.size();
      if (it->first >= 0) {
        at = 0;
        for (int64_t line = 1; line < m.lines[it->first]; at++)
          line += text[at] == '\n' || (text[at] == '\r' && text[at + 1] != '\n');
      }
      text.insert(at, it->second);
    }
    const int row = c.bad[c.named].first;
    const int64_t want = (row < 0 ? last : m.lines[row]) + c.shift;
    const std::string file = temp_files::write("samples", "bad.csv", text);
    for (int threads : {1, 2, 4, 7}) {
      SampleTable t;
      Status s = read_samples(file, true, t, nullptr, (int64_t)1 << 30, threads);
      ASSERT_FALSE(s.ok()) << threads;
      EXPECT_EQ(s.error().line, want) << threads;
      EXPECT_EQ(s.error().what, c.why) << threads;
    }
  }
}

TEST(Samples, ReadInPiecesLinesEndingAcrossAPiece) {
  // A header of 17 bytes and rows of 16, each ending in a carriage return
  // and a line feed: the blocks the reader takes end at 2^16 bytes and
  // every 2^18 bytes after, between the two halves of a line end, which
  // must count once. The last line is short a value.
  std::string text = "c0000,c1,cc2345\r\n";
  const int n = 200000;
  char row[32];
  for (int i = 0; i < n; i++) {
    snprintf(row, sizeof row, "%06d,%02d,%04d\r\n", i, i % 97, i % 1009);
    text += row;
  }
  ASSERT_EQ(text.size(), 17u + 16u * n);
  text += "1\r\n";
  const std::string file = temp_files::write("samples", "crlf.csv", text);
  for (int threads : {1, 2, 5}) {
    SampleTable t;
    Status s = read_samples(file, false, t, nullptr, (int64_t)1 << 30, threads);
    ASSERT_FALSE(s.ok()) << threads;
    EXPECT_EQ(s.error().line, n + 2) << threads;
    EXPECT_EQ(s.error().what, "1 values, but line 1 has 3") << threads;
  }
}

}  // namespace
