// openf / closef / skipheaderf: "-" stands for a standard stream, and only
// a named file opened with mode "r" has its '#' header lines skipped.
#include "std/files.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "temp_files.h"

namespace {

std::string temp_path(const std::string &name) { return temp_files::path("files_test", name); }

std::string write_temp(const std::string &name, const std::string &content) {
  return temp_files::write("files_test", name, content);
}

std::string rest_of(FILE *f) {
  std::string s;
  int c;
  while ((c = fgetc(f)) != EOF) s += (char)c;
  return s;
}

TEST(Openf, DashGivesStandardStreams) {
  EXPECT_EQ(openf("-", "r"), stdin);
  EXPECT_EQ(openf("-", "rb"), stdin);
  EXPECT_EQ(openf("-", "w"), stdout);
  EXPECT_EQ(openf("-", "a"), stdout);
}

// On standard input nothing is skipped: a header arriving there is data.
TEST(OpenfDeathTest, DashSkipsNoHeaderOnStandardInput) {
  std::string path = write_temp("stdin_header", "# comment\n3 7 1\n");
  EXPECT_EXIT(
      {
        if (!freopen(path.c_str(), "r", stdin)) exit(3);
        FILE *f = openf("-", "r");
        exit(f == stdin && rest_of(f) == "# comment\n3 7 1\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// closef("-", ...) gives 0 and leaves the standard stream usable.
TEST(ClosefDeathTest, DashLeavesStandardOutputOpen) {
  EXPECT_EXIT(
      {
        FILE *f = openf("-", "w");
        int r = closef("-", f);
        bool usable = fputs("still open\n", stdout) != EOF && fflush(stdout) == 0;
        exit(r == 0 && usable ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Closef, DashDoesNotCloseTheStreamGiven) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(closef("-", f), 0);
  EXPECT_NE(fputs("x", f), EOF);
  EXPECT_EQ(fflush(f), 0);
  fclose(f);
}

TEST(Openf, NamedFileForWritingAndClose) {
  std::string path = temp_path("written");
  FILE *f = openf(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("#not a header for the writer\n1\n", f);
  EXPECT_EQ(closef(path.c_str(), f), 0);

  FILE *g = openf(path.c_str(), "r");
  EXPECT_EQ(rest_of(g), "1\n");
  EXPECT_EQ(closef(path.c_str(), g), 0);
}

TEST(Openf, OnlyModeRExactlySkipsTheHeader) {
  std::string path = write_temp("rb", "# c\n5\n");
  FILE *f = openf(path.c_str(), "rb");
  EXPECT_EQ(rest_of(f), "# c\n5\n");
  closef(path.c_str(), f);
}

// What is left to read after openf(name, "r"). A header line is read in
// pieces of at most 1023 characters after the '#': a line of up to 1022
// goes whole with its newline; of a longer one the remainder is looked at
// as if it began a new line.
TEST(Openf, HeaderSkippingWithModeR) {
  const std::string a1022(1022, 'a'), a1023(1023, 'a'), a1024(1024, 'a');
  struct Case {
    const char *name;
    std::string content, left;
  } cases[] = {
      {"no_header", "3 7 1\n", "3 7 1\n"},
      {"two_lines", "# one\n#two\n3 7 1\n", "3 7 1\n"},
      {"empty_comment", "#\n#\n5", "5"},
      {"only_header", "# a\n# b\n", ""},
      {"only_header_no_newline", "# a\n# b", ""},
      {"empty_file", "", ""},
      {"blank_before_hash", " # x\n5\n", " # x\n5\n"},
      {"empty_first_line", "\n# x\n5\n", "\n# x\n5\n"},
      {"later_hash_is_data", "# a\n5\n# b\n6\n", "5\n# b\n6\n"},
      {"line_of_1022", "#" + a1022 + "\n#second\n7\n", "7\n"},
      // The newline of a 1023-character line is left unread and ends the
      // header, so the next '#' line stays.
      {"line_of_1023", "#" + a1023 + "\n#second\n7\n", "\n#second\n7\n"},
      {"line_of_1023_then_hash", "#" + a1023 + "#tail\n8\n", "8\n"},
      {"line_of_1024", "#" + a1024 + "\n9\n", "a\n9\n"},
  };
  for (const Case &c : cases) {
    std::string path = write_temp(c.name, c.content);
    FILE *f = openf(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(rest_of(f), c.left) << c.name;
    EXPECT_EQ(closef(path.c_str(), f), 0) << c.name;
  }
}

TEST(Skipheaderf, SkipsAtTheCurrentPosition) {
  std::string path = write_temp("midstream", "5\n#x\n#y\n6\n");
  FILE *f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[16];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  skipheaderf(f);
  EXPECT_EQ(rest_of(f), "6\n");
  fclose(f);
}

TEST(OpenfDeathTest, FileThatCannotBeOpenedFailsCheckF) {
  std::string missing = temp_path("does_not_exist");
  remove(missing.c_str());
  EXPECT_EXIT(openf(missing.c_str(), "r"), ::testing::ExitedWithCode(2),
              "openf.*Assertion `f' failed");
  std::string no_dir = temp_path("no_such_dir/out");
  EXPECT_EXIT(openf(no_dir.c_str(), "w"), ::testing::ExitedWithCode(2), "Assertion `f' failed");
}

}  // namespace
