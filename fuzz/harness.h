// Shared pieces of the fuzz targets: inputs handed to the readers by name
// through an in-memory file, and the guard around a run. A reader refuses a
// bad input with a returned Error, which is no fault; a broken invariant (an
// InternalError, a failed cross-check among them) is a bug, so the guard
// prints it and aborts, and the fuzzer reports the input.
#pragma once

#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <stdexcept>
#include <string>

#include "base/error.h"

// An in-memory file that the readers open by its /proc path.
class MemFile {
 public:
  explicit MemFile(const char *label) : fd_(memfd_create(label, 0)) {
    if (fd_ < 0) abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  const std::string &write(const uint8_t *data, size_t size) {
    if (ftruncate(fd_, 0) != 0) abort();
    size_t done = 0;
    while (done < size) {
      ssize_t n = pwrite(fd_, data + done, size - done, done);
      if (n <= 0) abort();
      done += n;
    }
    return path_;
  }
  const std::string &write(const std::string &s) {
    return write(reinterpret_cast<const uint8_t *>(s.data()), s.size());
  }

 private:
  int fd_;
  std::string path_;
};

// Stops the run for the fuzzer, with what went wrong on standard error.
[[noreturn]] inline void fault(const char *what, const std::string &detail = "") {
  fprintf(stderr, "fuzz target: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  abort();
}

// Runs f, which returns a Status, with the cross-checks on: every offered
// hyperedge is judged both on the junction forest and by the full
// reduction, and every judgement by each way that applies. Returns what f
// returned, or the Error of running out of memory; a broken invariant
// (a failed cross-check or any other InternalError) aborts.
template <class F>
Status run_guarded(F f) {
  set_cross_checks(true);
  try {
    return f();
  } catch (const InternalError &e) {
    fault(e.error().cross_check ? "a cross-check failed" : "a broken invariant", e.error().what);
  } catch (const std::bad_alloc &) {
    return error_of_current_exception();
  } catch (const std::length_error &) {
    return error_of_current_exception();
  }
}

// Two outcomes of reading the same input are the same: both succeeded, or
// both failed with the same Error (kind, site, source, line and text).
inline bool same_error(const Status &a, const Status &b) {
  if (a.ok() || b.ok()) return a.ok() == b.ok();
  const Error &x = a.error(), &y = b.error();
  return x.kind == y.kind && x.site == y.site && x.source == y.source && x.line == y.line &&
         x.what == y.what;
}
