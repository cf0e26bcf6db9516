// Worker threads that hand what they throw (running out of memory, a broken
// invariant) back to the thread that started them, which rethrows it after
// joining them all: an exception must never end a worker, since that would
// end the process.
#pragma once

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "base/alloc.h"

// The meaning of --threads in every program: N worker threads, 0 for one a
// core; at most kMaxThreads.
const int kMaxThreads = 256;
inline int worker_threads(int requested) {
  int n = requested > 0 ? requested : (int)std::thread::hardware_concurrency();
  return n < 1 ? 1 : n > kMaxThreads ? kMaxThreads : n;
}

class Workers {
 public:
  Workers() = default;
  Workers(const Workers &) = delete;
  Workers &operator=(const Workers &) = delete;
  ~Workers() {
    for (std::thread &t : pool_)
      if (t.joinable()) t.join();
  }

  // Starts a thread running f().
  template <class F>
  void start(F f) {
    pool_.emplace_back([this, f]() mutable {
      try {
        f();
      } catch (...) {
        const char *name = AllocScope::take_failed();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!first_) {
          first_ = std::current_exception();
          failed_name_ = name;
        }
      }
    });
  }
  // Joins every thread, then rethrows the first exception one of them threw.
  void join() {
    for (std::thread &t : pool_)
      if (t.joinable()) t.join();
    pool_.clear();
    if (first_) {
      std::exception_ptr e = first_;
      first_ = nullptr;
      AllocScope::note_failed(failed_name_);
      std::rethrow_exception(e);
    }
  }

 private:
  std::vector<std::thread> pool_;
  std::mutex mutex_;
  std::exception_ptr first_;
  const char *failed_name_ = nullptr;
};

// Runs f(t) for t = 0..n-1: on the calling thread when n is 1, else on n
// threads; rethrows what one of them threw.
template <class F>
void run_threads(int n, F f) {
  if (n <= 1) {
    f(0);
    return;
  }
  Workers w;
  for (int t = 0; t < n; t++) w.start([&f, t] { f(t); });
  w.join();
}
