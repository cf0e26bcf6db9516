// Shared pieces of the fuzz targets: every deliberate stop of a run (a
// failed check, the usage text, a missing parameter) becomes an exception
// that returns to the fuzzer's loop, and inputs are handed to the readers
// by name through an in-memory file.
#pragma once

#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "greedy_htree/run_state.h"
#include "greedy_htree/tool_options.h"
#include "std/check.h"

struct RunEnded {
  int status;
};

[[noreturn]] inline void throw_run_ended(int status) { throw RunEnded{status}; }

// An in-memory file that the readers open by its /proc path.
class MemFile {
 public:
  explicit MemFile(const char *label) : fd_(memfd_create(label, 0)) {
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

// Puts the options the run reads back to a quiet default.
inline void quiet_options() {
  log_debug = false;
  log_verbose = false;
  comment.clear();
  whgraph_file.clear();
  htree_file = "/dev/null";
  hseed_file.clear();
}

// Runs f; a deliberate stop returns its status, a finished run 0. With the
// cross-checks on, every offered hyperedge is judged both on the junction
// forest and by the full reduction, and every judgement by each way that
// applies; a failed cross-check is a crash for the fuzzer.
template <class F>
int run_guarded(F f) {
  set_end_run_hook(throw_run_ended);
  set_cross_checks(true);
  try {
    f();
  } catch (const RunEnded &e) {
    if (failed_cross_check()) abort();
    return e.status;
  }
  return 0;
}

// What the code run in its scope writes through stdio's stderr (a failed
// check's line, a verdict), kept instead of printed, so that two runs can
// be compared by the line they end with. The sanitizers write to the file
// descriptor, not through stdio, and are still seen.
class StderrText {
 public:
  StderrText() : saved_(stderr) { stderr = open_memstream(&buf_, &len_); }
  ~StderrText() {
    take();
    free(buf_);
  }
  // Ends the capture and gives what was written.
  std::string take() {
    if (stderr != saved_) {
      fclose(stderr);
      stderr = saved_;
      text_.assign(buf_ ? buf_ : "", len_);
    }
    return text_;
  }

 private:
  FILE *saved_;
  char *buf_ = nullptr;
  size_t len_ = 0;
  std::string text_;
};
