// The names of the variables behind the vertices: the '# names:' lines that
// whgraph_from_data writes (short lines, every name, each as
// names_header_text shows it), read back by read_whgraph_names to the
// names; the '# variables:' form; and the names file of one name a line.
#include "formats/whgraph_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "temp_files.h"

namespace {

TEST(NamesHeader, LinesStayShortAndKeepEveryName) {
  const int nv = 400;
  std::vector<std::string> names;
  for (int v = 0; v < nv; v++) names.push_back("variable_with_a_long_name_" + std::to_string(v));
  names[7] = std::string(5000, 'y');
  auto lines = names_header_lines(names, nv, 1, true, std::string(3000, 'p'), 2);
  std::string all;
  for (auto &l : lines) {
    EXPECT_LT(l.size(), 1000u);
    EXPECT_EQ(l[0], '#');
    EXPECT_EQ(l.back(), '\n');
    all += l;
  }
  for (int v = 0; v < nv; v++) {
    std::string item = " " + std::to_string(v) + "=" + names_header_text(names[v], 200);
    bool found =
        all.find(item + " ") != std::string::npos || all.find(item + "\n") != std::string::npos;
    EXPECT_TRUE(found) << v;
  }
}

// The lines written for names read back to the names, also where a name
// holds blanks, quotes, backslashes, control bytes or nothing, after the
// counts that follow them; a name too long to show is read back cut, as
// names_header_text cut it.
TEST(NamesHeader, WrittenNamesReadBack) {
  std::vector<std::string> names = {
      "age", "",    "first name",         "a\"b\\c", std::string("t\tn\0x", 5), "caf\xC3\xA9",
      "=",   "x=y", std::string(300, 'z')};
  for (int i = 0; i < 120; i++) names.push_back("v" + std::to_string(i) + std::string(20, '_'));
  const int nv = (int)names.size();
  std::string text;
  for (const std::string &line : names_header_lines(names, nv, 10, false, "data.txt", 3))
    text += line;
  text += std::to_string(nv) + " 0 3\n";
  std::string path = temp_files::write("whgraph_names", "round_trip", text);
  std::vector<std::string> back;
  int got_nv = -1, k = -1;
  Status s = read_whgraph_names(path, back, got_nv, k);
  ASSERT_TRUE(s.ok()) << s.error().what;
  EXPECT_EQ(got_nv, nv);
  EXPECT_EQ(k, 3);
  ASSERT_EQ(back.size(), names.size());
  for (int v = 0; v < nv - 120; v++) {
    if (names[v].size() < 200) {
      EXPECT_EQ(back[v], names[v]) << v;
    } else {
      EXPECT_EQ(back[v], std::string(200, 'z') + "...") << v;
    }
  }
  for (int v = nv - 120; v < nv; v++) EXPECT_EQ(back[v], names[v]);
}

// The two forms of the header and what is wrong with them.
TEST(NamesHeader, ReadFromEitherFormOrRefused) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    const char *error;  // empty: read
    int64_t line;
  } cases[] = {
      {"# variables: a b\n# variables: c\n3 7 1\n", {"a", "b", "c"}, "", 0},
      {"# names: 1=b 0=a\n# names: 2=\"c d\"\n3 7 1\n", {"a", "b", "c d"}, "", 0},
      // A later item for a vertex replaces an earlier one.
      {"# names: 0=a 0=z 1=b\n2 4 1\n", {"z", "b"}, "", 0},
      {"# a comment\n2 4 1\n", {}, "", 0},
      {"# names: 0=a 2=c\n3 7 1\n", {}, "no name for vertex 1", 0},
      {"# names: 0=a 3=c\n3 7 1\n", {}, "a name for vertex 3, but nv = 3", 1},
      {"#\n# names: 0=\"a\n3 7 1\n", {}, "a '# names:' line holds items v=name", 2},
      {"# names: x=a\n3 7 1\n", {}, "a '# names:' line holds items v=name", 1},
      {"# variables: a\n# names: 0=a\n1 2 1\n", {}, "both '# variables:' and '# names:' lines", 0},
      {"# names: 0=a\n", {}, "no header \"nv nh k\" after the '#' lines", 0},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string path = temp_files::write("whgraph_names", "form_" + std::to_string(n++), c.text);
    std::vector<std::string> names;
    int nv = 0, k = 0;
    Status s = read_whgraph_names(path, names, nv, k);
    if (!*c.error) {
      ASSERT_TRUE(s.ok()) << s.error().what;
      EXPECT_EQ(names, c.names);
      continue;
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, Error::input);
    EXPECT_EQ(s.error().source, path);
    EXPECT_EQ(s.error().line, c.line);
    EXPECT_EQ(s.error().what, c.error);
  }
}

// A names file: one name a line, blanks at either end and a carriage
// return dropped, blanks inside kept; an empty line is an error naming it.
TEST(NamesFile, OneNameALine) {
  std::string path = temp_files::write("whgraph_names", "names", " a b \r\nc\n\td\t");
  std::vector<std::string> names;
  ASSERT_TRUE(read_names_file(path, names).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"a b", "c", "d"}));
  path = temp_files::write("whgraph_names", "empty_line", "a\n \r\nc\n");
  Status s = read_names_file(path, names);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().line, 2);
  EXPECT_EQ(s.error().what, "an empty name");
  path = temp_files::write("whgraph_names", "no_names", "");
  ASSERT_TRUE(read_names_file(path, names).ok());
  EXPECT_TRUE(names.empty());
}

}  // namespace
