// OutputFile: the target appears whole at commit and not before; a run that
// ends with a failed check leaves the old target and no temporary file, and
// the next output in the same process works (the fuzzers run many in one).
// same_file compares files, not names.
#include "std/output_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "std/check.h"

namespace {

struct Ended {
  int status;
};
[[noreturn]] void throw_ended(int status) { throw Ended{status}; }

// A fresh directory of its own for each test.
struct OutputDir : testing::Test {
  std::string dir;
  void SetUp() override {
    std::string tmpl = testing::TempDir() + "output_file_XXXXXX";
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    for (const std::string &n : names()) unlink((dir + "/" + n).c_str());
    rmdir(dir.c_str());
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
    closedir(d);
    return out;
  }
  void write(const std::string &name, const std::string &text) const {
    FILE *f = fopen(path(name).c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
  }
  std::string read(const std::string &name) const {
    std::string out;
    FILE *f = fopen(path(name).c_str(), "r");
    if (!f) return "(none)";
    for (int c; (c = getc(f)) != EOF;) out += (char)c;
    fclose(f);
    return out;
  }
};

TEST_F(OutputDir, TheTargetChangesOnlyAtCommit) {
  write("o", "old\n");
  OutputFile out;
  out.open(path("o"));
  fputs("new\n", out.stream());
  fflush(out.stream());
  // The new content sits in a temporary file next to the target.
  EXPECT_EQ(read("o"), "old\n");
  EXPECT_EQ(names().size(), 2u);
  out.commit();
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(read("o"), "new\n");
  EXPECT_EQ(names(), std::set<std::string>{"o"});
}

TEST_F(OutputDir, DiscardLeavesTheTarget) {
  write("o", "old\n");
  {
    OutputFile out;
    out.open(path("o"));
    fputs("new\n", out.stream());
  }  // never committed
  EXPECT_EQ(read("o"), "old\n");
  EXPECT_EQ(names(), std::set<std::string>{"o"});
}

TEST_F(OutputDir, AFailedCheckRemovesTheTemporaryFile) {
  write("o", "old\n");
  OutputFile out;
  set_end_run_hook(throw_ended);
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    out.open(path("o"));
    fputs("part of it\n", out.stream());
    CHECK_WHY("void f()", 1 == 2, "in the middle of the write");
  } catch (const Ended &e) {
    status = e.status;
  }
  testing::internal::GetCapturedStderr();
  set_end_run_hook(nullptr);
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(read("o"), "old\n");
  EXPECT_EQ(names(), std::set<std::string>{"o"});
  // The same object serves the next run.
  out.open(path("o"));
  fputs("next\n", out.stream());
  out.commit();
  EXPECT_EQ(read("o"), "next\n");
}

TEST_F(OutputDir, SameFileComparesFilesNotNames) {
  write("a", "a\n");
  write("b", "a\n");
  ASSERT_EQ(symlink("a", path("l").c_str()), 0);
  ASSERT_EQ(link(path("a").c_str(), path("h").c_str()), 0);
  EXPECT_TRUE(same_file(path("a"), path("a")));
  EXPECT_TRUE(same_file(dir + "/./a", path("a")));
  EXPECT_TRUE(same_file(path("l"), path("a")));
  EXPECT_TRUE(same_file(path("h"), path("a")));
  EXPECT_FALSE(same_file(path("b"), path("a")));  // equal content, another file
  EXPECT_FALSE(same_file(path("missing"), path("a")));
  EXPECT_FALSE(same_file("-", "-"));
  EXPECT_FALSE(same_file("", path("a")));
  EXPECT_FALSE(same_file("/dev/null", "/dev/null"));  // a device loses nothing
}

}  // namespace
