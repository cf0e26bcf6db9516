// Running out of memory: an Error of kind memory that names the allocation
// in progress, by the innermost AllocScope, whether operator new fails, a
// library size limit is passed or code that allocates otherwise reports it,
// and whether it happens on the calling thread or on a worker.
#include "base/alloc.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/threads.h"

namespace {

// Runs f and returns the Error of what it threw.
template <class F>
Error error_of(F f) {
  try {
    f();
  } catch (...) {
    return error_of_current_exception();
  }
  return usage_error("nothing thrown");
}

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

TEST(AllocScope, OutOfMemoryNamesTheScopeItLeft) {
  struct Case {
    const char *what;
    Error e;
    std::string text;
  } cases[] = {
      {"inside a scope", error_of([] {
         AllocScope scope("the hyperedge store");
         out_of_memory();
       }),
       "out of memory while allocating the hyperedge store"},
      {"outside every scope", error_of([] { out_of_memory(); }),
       "out of memory while allocating working memory"},
      // The innermost scope is the first one left, and its name wins.
      {"nested scopes", error_of([] {
         AllocScope outer("the priority queue");
         AllocScope inner("the incidence tables");
         throw std::bad_alloc();
       }),
       "out of memory while allocating the incidence tables"},
      // Caught where the scope is still open: the scope in force is named.
      {"caught inside the scope",
       [] {
         AllocScope scope("the junction forest");
         try {
           out_of_memory();
         } catch (...) {
           return error_of_current_exception();
         }
         return usage_error("nothing thrown");
       }(),
       "out of memory while allocating the junction forest"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.e.kind, Error::memory);
    EXPECT_EQ(c.e.site, CheckSite::out_of_memory);
    EXPECT_EQ(c.e.what, c.text);
  }
  // A name is reported once: the next failure outside any scope does not
  // inherit it.
  EXPECT_EQ(error_of([] { out_of_memory(); }).what,
            "out of memory while allocating working memory");
}

// A vector beyond what it can hold throws std::length_error, named by the
// scope as a table too large.
TEST(AllocScope, ASizeBeyondAContainerIsATableTooLarge) {
  Error e = error_of([] {
    AllocScope scope("the sample table");
    std::vector<int> v;
    v.resize(v.max_size() + 1);
  });
  EXPECT_EQ(e.kind, Error::memory);
  EXPECT_EQ(e.site, CheckSite::too_large);
  EXPECT_EQ(e.what.rfind("the sample table too large (", 0), 0u) << e.what;
  EXPECT_EQ(e.what.back(), ')');
  Error bare = error_of([] { throw std::length_error("vector"); });
  EXPECT_EQ(bare.what, "a table too large (vector)");
}

// Under the address sanitizer an impossible allocation is the sanitizer's
// own error, so this one runs only without it.
#if !defined(__SANITIZE_ADDRESS__)
// Where the allocation goes, so that the compiler cannot leave it out.
char *volatile allocated = nullptr;

TEST(AllocScope, AFailedOperatorNewIsNamed) {
  Error e = error_of([] {
    AllocScope scope("the priority queue");
    volatile size_t huge = (size_t)1 << 62;
    allocated = new char[huge];
  });
  delete[] allocated;
  EXPECT_EQ(e.kind, Error::memory);
  EXPECT_EQ(e.what, "out of memory while allocating the priority queue");
}
#endif

// A worker that runs out of memory does not end the process: Workers hands
// the exception to the thread that joins it, with the name of the scope the
// worker was in, and run_threads does the same.
TEST(Workers, AWorkersExceptionReachesTheCallerWithItsScope) {
  Error e = error_of([] {
    Workers w;
    for (int t = 0; t < 4; t++)
      w.start([t] {
        if (t != 2) return;
        AllocScope scope("the counts of a worker");
        throw std::bad_alloc();
      });
    w.join();
  });
  EXPECT_EQ(e.kind, Error::memory);
  EXPECT_EQ(e.what, "out of memory while allocating the counts of a worker");

  Error via_run = error_of([] {
    run_threads(3, [](int t) {
      AllocScope scope("a chunk of records");
      if (t == 1) out_of_memory();
    });
  });
  EXPECT_EQ(via_run.what, "out of memory while allocating a chunk of records");

  // A broken invariant on a worker arrives as it was thrown.
  Error internal = error_of([] {
    run_threads(2, [](int t) { ENSURE_WHY(CheckSite::cross_core, t == 0, "worker %d", t); });
  });
  EXPECT_EQ(internal.kind, Error::internal);
  EXPECT_EQ(internal.site, CheckSite::cross_core);
  EXPECT_EQ(internal.what, "worker 1");

  // Workers that all finish throw nothing, and every one ran.
  std::vector<int> ran(5, 0);
  run_threads(5, [&](int t) { ran[t] = 1; });
  EXPECT_EQ(ran, std::vector<int>(5, 1));
}

TEST(Workers, ThreadCountsFollowTheOption) {
  EXPECT_EQ(worker_threads(1), 1);
  EXPECT_EQ(worker_threads(7), 7);
  EXPECT_EQ(worker_threads(kMaxThreads + 1), kMaxThreads);
  int cores = (int)std::thread::hardware_concurrency();
  EXPECT_EQ(worker_threads(0), cores < 1 ? 1 : cores > kMaxThreads ? kMaxThreads : cores);
}

}  // namespace
