// Running out of memory: a failed check "memory available" that names the
// allocation in progress, by the innermost AllocScope, with exit status 2,
// whether operator new fails, a library size limit is passed or code that
// allocates otherwise reports it.
#include "std/alloc.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

namespace {

TEST(AllocScope, TheInnermostScopeNamesTheAllocation) {
  EXPECT_EQ(AllocScope::current(), nullptr);
  {
    AllocScope outer("the priority queue");
    EXPECT_STREQ(AllocScope::current(), "the priority queue");
    {
      AllocScope inner("the incidence tables");
      EXPECT_STREQ(AllocScope::current(), "the incidence tables");
      // Another thread has scopes of its own.
      const char *seen = "unset";
      std::thread([&] { seen = AllocScope::current(); }).join();
      EXPECT_EQ(seen, nullptr);
    }
    EXPECT_STREQ(AllocScope::current(), "the priority queue");
  }
  EXPECT_EQ(AllocScope::current(), nullptr);
}

TEST(AllocDeathTest, OutOfMemoryIsAFailedCheck) {
  EXPECT_EXIT(
      {
        AllocScope scope("the hyperedge store");
        out_of_memory();
      },
      ::testing::ExitedWithCode(2),
      "void out_of_memory\\(\\): Assertion `memory available' failed: out of memory while "
      "allocating the hyperedge store\n");
  EXPECT_EXIT(out_of_memory(), ::testing::ExitedWithCode(2),
              "out of memory while allocating working memory\n");
}

// A vector beyond what it can hold is named the same way: the library
// throws, and nothing catches it (the death test would, so the vector is
// grown in a thread of its own).
TEST(AllocDeathTest, ASizeBeyondAContainerIsAFailedCheck) {
  EXPECT_EXIT(std::thread([] {
                AllocScope scope("the sample table");
                std::vector<int> v;
                v.resize(v.max_size() + 1);
              }).join(),
      ::testing::ExitedWithCode(2), "Assertion `memory available' failed: the sample table too large");
}

// Under the address sanitizer an impossible allocation is the sanitizer's
// own error, so this one runs only without it.
#if !defined(__SANITIZE_ADDRESS__)
TEST(AllocDeathTest, AFailedOperatorNewIsAFailedCheck) {
  EXPECT_EXIT(
      {
        AllocScope scope("the priority queue");
        volatile size_t huge = (size_t)1 << 62;
        char *p = new char[huge];
        p[0] = 1;
      },
      ::testing::ExitedWithCode(2),
      "Assertion `memory available' failed: out of memory while allocating the priority queue\n");
}
#endif

}  // namespace
