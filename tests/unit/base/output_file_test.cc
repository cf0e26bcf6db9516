// OutputFile: the target appears whole at commit and not before; a run that
// ends with an error (returned, or thrown through the object) leaves the old
// target and no temporary file, and the next output in the same process
// works (the fuzzers run many in one). same_file compares files, not names,
// and takes an input "-" for the file standard input was redirected from.
#include "base/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "base/error.h"

namespace {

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
  ASSERT_TRUE(out.open(path("o")).ok());
  fputs("new\n", out.stream());
  fflush(out.stream());
  // The new content sits in a temporary file next to the target.
  EXPECT_EQ(read("o"), "old\n");
  EXPECT_EQ(names().size(), 2u);
  ASSERT_TRUE(out.commit().ok());
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(read("o"), "new\n");
  EXPECT_EQ(names(), std::set<std::string>{"o"});
}

TEST_F(OutputDir, DiscardLeavesTheTarget) {
  write("o", "old\n");
  {
    OutputFile out;
    ASSERT_TRUE(out.open(path("o")).ok());
    fputs("new\n", out.stream());
  }  // never committed
  EXPECT_EQ(read("o"), "old\n");
  EXPECT_EQ(names(), std::set<std::string>{"o"});
}

// A broken invariant thrown while the output is open unwinds through the
// object, which removes its temporary file; the same object then serves
// the next run.
TEST_F(OutputDir, AnErrorThrownThroughItRemovesTheTemporaryFile) {
  write("o", "old\n");
  Error e;
  {
    OutputFile out;
    try {
      ASSERT_TRUE(out.open(path("o")).ok());
      fputs("part of it\n", out.stream());
      ENSURE_WHY(CheckSite::htree_lines, 1 == 2, "in the middle of the write");
    } catch (const InternalError &x) {
      e = x.error();
      out.discard();
    }
    EXPECT_EQ(e.what, "in the middle of the write");
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(read("o"), "old\n");
    EXPECT_EQ(names(), std::set<std::string>{"o"});
    ASSERT_TRUE(out.open(path("o")).ok());
    fputs("next\n", out.stream());
    ASSERT_TRUE(out.commit().ok());
  }
  EXPECT_EQ(read("o"), "next\n");
  // An exception that leaves the scope of an open output: its destructor
  // discards it on the way.
  try {
    OutputFile out;
    ASSERT_TRUE(out.open(path("o")).ok());
    fputs("lost\n", out.stream());
    throw std::bad_alloc();
  } catch (const std::bad_alloc &) {
  }
  EXPECT_EQ(read("o"), "next\n");
  EXPECT_EQ(names(), std::set<std::string>{"o"});
}

// Targets that cannot be written are refused at open, by site, and the
// Error names the output; a device that fails its writes is reported at
// commit. Nothing is left in the directory.
TEST_F(OutputDir, TargetsThatCannotBeWrittenAreErrors) {
  ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
  write("file", "x\n");
  struct Case {
    std::string name;
    CheckSite site;
    std::string what;
  } cases[] = {
      {path("d"), CheckSite::open_write_dir, "cannot write: Is a directory"},
      {path("file/inside"), CheckSite::open_write_path, "cannot write: Not a directory"},
      {path("missing_dir/o"), CheckSite::open_write_dirfd,
       "cannot write: No such file or directory"},
      {path("d/.."), CheckSite::open_write_dir, "cannot write: Is a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OutputFile out;
    Status s = out.open(c.name);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, Error::input);
    EXPECT_EQ(s.error().site, c.site);
    EXPECT_EQ(s.error().source, c.name);
    EXPECT_EQ(s.error().what, c.what);
    EXPECT_FALSE(out.is_open());
  }
  rmdir(path("d").c_str());
  EXPECT_EQ(names(), std::set<std::string>{"file"});

  // /dev/full takes the open and fails the writes.
  OutputFile full;
  ASSERT_TRUE(full.open("/dev/full").ok());
  full.write(std::string(1 << 16, 'x'));
  Status s = full.commit();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().site, CheckSite::commit_write);
  EXPECT_EQ(s.error().source, "/dev/full");
  EXPECT_EQ(s.error().what, "cannot write: No space left on device");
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
  EXPECT_FALSE(same_file(path("a"), ""));
}

// Points file descriptor 0 at a file (or anything open) for the scope of
// the object, and back at what it was.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string &name) : saved_(dup(0)) {
    int fd = ::open(name.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << name;
    if (fd >= 0) {
      dup2(fd, 0);
      close(fd);
    }
  }
  ~StdinFrom() {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

// An input "-" is the file standard input was redirected from, by any of
// its names, so that "--htree g < g" is refused as "--htree g --whgraph g"
// is; standard input from a device or a pipe is no file.
TEST_F(OutputDir, AnInputDashIsTheFileStandardInputComesFrom) {
  write("a", "a\n");
  write("b", "b\n");
  ASSERT_EQ(symlink("a", path("l").c_str()), 0);
  {
    StdinFrom in(path("a"));
    EXPECT_TRUE(same_file(path("a"), "-"));
    EXPECT_TRUE(same_file(path("l"), "-"));
    EXPECT_FALSE(same_file(path("b"), "-"));
    EXPECT_FALSE(same_file("-", "-"));
    Status s = check_not_an_input("htree", path("l"), "whgraph", "-");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().site, CheckSite::same_file);
    EXPECT_EQ(s.error().what, "--htree '" + path("l") +
                                  "' is the same file as --whgraph '-' "
                                  "(standard input)");
    EXPECT_TRUE(check_not_an_input("htree", path("b"), "whgraph", "-").ok());
  }
  {
    StdinFrom in("/dev/null");
    EXPECT_FALSE(same_file(path("a"), "-"));
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int saved = dup(0);
  dup2(fds[0], 0);
  EXPECT_FALSE(same_file(path("a"), "-"));
  dup2(saved, 0);
  close(saved);
  close(fds[0]);
  close(fds[1]);
  // With stdin back where it was, the named checks are unchanged.
  Status s = check_not_an_input("htree", path("a"), "hseed", path("l"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().what,
            "--htree '" + path("a") + "' is the same file as --hseed '" + path("l") + "'");
}

}  // namespace
