// Naming what is being allocated, so that running out of memory can say
// what it was doing: the innermost AllocScope alive in the thread names the
// allocation in progress.
//
//   AllocScope scope("the priority queue");
//   pq.allocate(nh);
//
// Running out of memory throws std::bad_alloc (operator new does; code that
// allocates otherwise calls out_of_memory()), and a size beyond what a
// container can hold std::length_error. As such an exception leaves a
// scope, the scope notes its name (the first to be left, the innermost, wins),
// and error_of_current_exception (base/error.h) reports "out of memory while
// allocating NAME".
#pragma once

#include <exception>

class AllocScope {
 public:
  explicit AllocScope(const char *what) : outer_(current_), unwinding_(std::uncaught_exceptions()) {
    current_ = what;
  }
  ~AllocScope() {
    if (std::uncaught_exceptions() > unwinding_ && !failed_) failed_ = current_;
    current_ = outer_;
  }
  AllocScope(const AllocScope &) = delete;
  AllocScope &operator=(const AllocScope &) = delete;

  // The name of the allocation in progress, or null outside every scope.
  static const char *current() { return current_; }
  // The name of the allocation that an exception interrupted, or null; taken
  // (and forgotten) by the one that reports it.
  static const char *take_failed() {
    const char *f = failed_ ? failed_ : current_;
    failed_ = nullptr;
    return f;
  }
  // Notes name as the interrupted allocation, for an exception that a worker
  // thread hands to the thread that started it.
  static void note_failed(const char *name) { failed_ = name; }

 private:
  const char *outer_;
  int unwinding_;
  static inline thread_local const char *current_ = nullptr;
  static inline thread_local const char *failed_ = nullptr;
};

// Throws std::bad_alloc, for code that allocates without operator new.
[[noreturn]] void out_of_memory();
