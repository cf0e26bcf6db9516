// Opening an input by name: "-" is standard input, read from where it
// stands with no header skipped; a named file has its '#' header lines
// skipped by the rule asked for (the tool's pieces rule shown here on the
// stream itself, by skip_header_lines); a file that cannot be opened is an
// Error at the site open_read.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/input.h"
#include "temp_files.h"

namespace {

std::string temp_path(const std::string &name) { return temp_files::path("header_lines", name); }

std::string write_temp(const std::string &name, const std::string &content) {
  return temp_files::write("header_lines", name, content);
}

std::string rest_of(FILE *f) {
  std::string s;
  int c;
  while ((c = fgetc(f)) != EOF) s += (char)c;
  return s;
}

TEST(InputOpen, DashIsStandardInput) {
  Input in;
  ASSERT_TRUE(in.open("-", HeaderLines::none).ok());
  EXPECT_EQ(in.file(), stdin);
  EXPECT_EQ(&*in, &TokenReader::standard_input());
  EXPECT_EQ(in.source(), "standard input");
  EXPECT_EQ(source_name("-"), "standard input");
  EXPECT_EQ(source_name("g.whgraph"), "g.whgraph");
}

// On standard input nothing is skipped, by any rule: a header arriving
// there is data. In a child, so that the shared reader of standard input
// starts fresh.
TEST(InputOpenDeathTest, DashSkipsNoHeaderOnStandardInput) {
  std::string path = write_temp("stdin_header", "# comment\n3 7 1\n");
  for (HeaderLines rule : {HeaderLines::none, HeaderLines::pieces, HeaderLines::whole}) {
    EXPECT_EXIT(
        {
          if (!freopen(path.c_str(), "r", stdin)) exit(3);
          Input in;
          if (!in.open("-", rule).ok()) exit(4);
          std::string rest;
          in->read_rest(rest);
          exit(rest == "# comment\n3 7 1\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (int)rule;
  }
}

// What is left on the stream after skip_header_lines by the pieces rule. A
// header line is read in pieces of at most 1023 characters after the '#':
// a line of up to 1022 goes whole with its newline; of a longer one the
// remainder is looked at as if it began a new line. The count is the line
// ends it took.
TEST(SkipHeaderLines, ThePiecesRuleOnTheStream) {
  const std::string a1022(1022, 'a'), a1023(1023, 'a'), a1024(1024, 'a');
  struct Case {
    const char *name;
    std::string content, left;
    int line_ends;
  } cases[] = {
      {"no_header", "3 7 1\n", "3 7 1\n", 0},
      {"two_lines", "# one\n#two\n3 7 1\n", "3 7 1\n", 2},
      {"empty_comment", "#\n#\n5", "5", 2},
      {"only_header", "# a\n# b\n", "", 2},
      {"only_header_no_newline", "# a\n# b", "", 1},
      {"empty_file", "", "", 0},
      {"blank_before_hash", " # x\n5\n", " # x\n5\n", 0},
      {"empty_first_line", "\n# x\n5\n", "\n# x\n5\n", 0},
      {"later_hash_is_data", "# a\n5\n# b\n6\n", "5\n# b\n6\n", 1},
      {"line_of_1022", "#" + a1022 + "\n#second\n7\n", "7\n", 2},
      // The newline of a 1023-character line is left unread and ends the
      // header, so the next '#' line stays.
      {"line_of_1023", "#" + a1023 + "\n#second\n7\n", "\n#second\n7\n", 0},
      {"line_of_1023_then_hash", "#" + a1023 + "#tail\n8\n", "8\n", 1},
      {"line_of_1024", "#" + a1024 + "\n9\n", "a\n9\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write_temp(c.name, c.content);
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(skip_header_lines(f, HeaderLines::pieces), c.line_ends);
    EXPECT_EQ(rest_of(f), c.left);
    fclose(f);
    // The rule none takes nothing.
    f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(skip_header_lines(f, HeaderLines::none), 0);
    EXPECT_EQ(rest_of(f), c.content);
    fclose(f);
  }
}

// The skip works from where the stream stands, not only at its start.
TEST(SkipHeaderLines, SkipsAtTheCurrentPosition) {
  std::string path = write_temp("midstream", "5\n#x\n#y\n6\n");
  FILE *f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[16];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_EQ(skip_header_lines(f, HeaderLines::pieces), 2);
  EXPECT_EQ(rest_of(f), "6\n");
  fclose(f);
}

// A file that cannot be opened: the Error names it and says why; for the
// tool, its reason is openf's with the mode the rule opens it with.
TEST(InputOpen, AFileThatCannotBeOpenedIsAnError) {
  std::string missing = temp_path("does_not_exist");
  remove(missing.c_str());
  struct Case {
    HeaderLines rule;
    const char *mode;
  } cases[] = {{HeaderLines::pieces, "r"}, {HeaderLines::whole, "rb"}, {HeaderLines::none, "rb"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    Input in;
    Status s = in.open(missing, c.rule);
    ASSERT_FALSE(s.ok());
    const Error &e = s.error();
    EXPECT_EQ(e.kind, Error::input);
    EXPECT_EQ(e.site, CheckSite::open_read);
    EXPECT_EQ(e.source, missing);
    EXPECT_EQ(e.line, 0);
    EXPECT_EQ(e.what, "No such file or directory");
    EXPECT_EQ(e.tool_reason,
              "cannot open '" + missing + "' (mode " + c.mode + "): No such file or directory");
  }
}

}  // namespace
