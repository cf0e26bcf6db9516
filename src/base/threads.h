// Worker threads that hand what they throw (running out of memory, a broken
// invariant) back to the thread that started them, which rethrows it after
// joining them all: an exception must never end a worker, since that would
// end the process.
#pragma once

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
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

// A fixed set of threads kept for the life of the pool, so that a loop that
// hands out work many times (a search scoring its candidates at every step)
// does not start threads anew each time. run(n, f) calls f(i) for i =
// 0..n-1, each once, on the calling thread and the pool's, which take the
// next i as they finish the last; it returns when all are done and rethrows
// the first exception one of them threw. What f(i) writes must depend on i
// alone (its own slot of a table), so that the result does not depend on
// the number of threads or on which thread ran which i. A thread that has
// finished looks for the next run (or for the end of this one) for a moment
// before it sleeps: loops that hand out short runs back to back would
// otherwise wait on the waking of sleeping threads (slow on virtual
// machines, whose idle processors stop) more than they work.
class WorkerPool {
 public:
  explicit WorkerPool(int threads) {
    for (int t = 1; t < threads; t++) pool_.emplace_back([this] { serve(); });
  }
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : pool_) t.join();
  }
  // The threads that run(n, f) uses, the calling one included.
  int size() const { return (int)pool_.size() + 1; }

  template <class F>
  void run(int n, F &&f) {
    if (n <= 0) return;
    if (pool_.empty() || n == 1) {
      for (int i = 0; i < n; i++) f(i);
      return;
    }
    std::function<void(int)> job = [&f](int i) { f(i); };
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      n_ = n;
      next_.store(0);
      busy_.store((int)pool_.size());
      generation_.store(generation_.load() + 1);
    }
    wake_.notify_all();
    work();
    spin_while([this] { return busy_.load() != 0; });
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return busy_.load() == 0; });
      job_ = nullptr;
    }
    if (first_) {
      std::exception_ptr e = first_;
      first_ = nullptr;
      AllocScope::note_failed(failed_name_);
      std::rethrow_exception(e);
    }
  }

 private:
  // Takes the next index until none is left; an exception stops the taking.
  void work() {
    try {
      for (int i; (i = next_.fetch_add(1)) < n_;) (*job_)(i);
    } catch (...) {
      const char *name = AllocScope::take_failed();
      next_.store(n_);
      std::lock_guard<std::mutex> lock(mutex_);
      if (!first_) {
        first_ = std::current_exception();
        failed_name_ = name;
      }
    }
  }
  // Waits while busy() holds, for at most about a tenth of a millisecond.
  template <class B>
  static void spin_while(B busy) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (int i = 0; busy(); i++) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if (i % 64 == 63 && std::chrono::steady_clock::now() > until) return;
    }
  }
  void serve() {
    uint64_t seen = 0;
    for (;;) {
      spin_while([&] { return generation_.load() == seen && !quit_.load(); });
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_.load() || generation_.load() != seen; });
        if (quit_.load()) return;
        seen = generation_.load();
      }
      work();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (busy_.fetch_sub(1) == 1) done_.notify_one();
      }
    }
  }

  std::vector<std::thread> pool_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<void(int)> *job_ = nullptr;
  int n_ = 0;
  // Changed under the lock; read without it while spinning.
  std::atomic<int> busy_{0};
  std::atomic<int> next_{0};
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> quit_{false};
  std::exception_ptr first_;
  const char *failed_name_ = nullptr;
};
