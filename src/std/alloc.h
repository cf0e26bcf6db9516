// Running out of memory ends the run as a failed check does: one line on
// standard error with the condition "memory available" and what was being
// allocated, exit status 2. The handler is installed at start-up with the
// failed-check mechanism (check.cc), for every allocation through operator
// new; code that allocates otherwise calls out_of_memory() itself.
//
// What is being allocated is named by the innermost AllocScope alive in the
// thread that allocates:
//
//   AllocScope scope("the priority queue");
//   pq.allocate(nh);
#pragma once

class AllocScope {
 public:
  explicit AllocScope(const char *what) : outer_(current_) { current_ = what; }
  ~AllocScope() { current_ = outer_; }
  AllocScope(const AllocScope &) = delete;
  AllocScope &operator=(const AllocScope &) = delete;

  // The name of the allocation in progress, or null outside every scope.
  static const char *current() { return current_; }

 private:
  const char *outer_;
  static inline thread_local const char *current_ = nullptr;
};

// Ends the run with the failed check "memory available", naming
// AllocScope::current().
[[noreturn]] void out_of_memory();
