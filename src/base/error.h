// Errors as values. A library call that cannot do what it was asked returns
// a Status that holds an Error: what is wrong, in plain words, and where
// (the input and its line). Only a program's main turns it into a line on
// standard error and an exit status (apps/program.h), so that the same code
// can be called from a program, a test, a fuzzer or Python.
//
// Two kinds of failure are thrown instead, because no caller can do anything
// about them where they arise and they may arise anywhere:
// - a broken invariant of this program's own code, a bug: InternalError,
//   raised by ENSURE and CROSS_CHECK;
// - memory running out: std::bad_alloc (or std::length_error), with the
//   allocation named by the innermost AllocScope (base/alloc.h).
// Every main and the Python bindings catch both and make them an Error
// (error_of_current_exception), so nothing in the library ends the process.
#pragma once

#include <stdint.h>

#include <exception>
#include <memory>
#include <string>

#include "base/check_site.h"

struct Error {
  enum Kind : uint8_t {
    usage,     // a wrong command line: exit status 1
    input,     // bad input, or a file that cannot be read or written: status 2
    verdict,   // the file judged is not what it claims to be (htree_check): status 3
    memory,    // memory ran out: status 2
    internal,  // a broken invariant of this program, a bug: status 2
  };
  Kind kind = input;
  std::string source;  // the input or output it concerns, as messages name it; empty: none
  int64_t line = 0;    // the line in source, from 1; 0: none
  std::string what;    // what is wrong, on one line
  CheckSite site = CheckSite::none;  // greedy_htree's failed check, if this is one of its
  // The reason greedy_htree's line gives, where it differs from what (which
  // the other programs print): empty when they are the same.
  std::string tool_reason;
  bool cross_check = false;  // internal: two ways to one result disagreed
};

// Success, or an Error. Cheap when it is a success.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error e) : e_(new Error(std::move(e))) {}  // NOLINT: an Error is a failed Status
  Status(const Status &o) : e_(o.e_ ? new Error(*o.e_) : nullptr) {}
  Status(Status &&) = default;
  Status &operator=(const Status &o) {
    e_.reset(o.e_ ? new Error(*o.e_) : nullptr);
    return *this;
  }
  Status &operator=(Status &&) = default;

  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  const Error &error() const { return *e_; }
  Error &error() { return *e_; }

 private:
  std::unique_ptr<Error> e_;
};

// Returns from the calling function with the status of expr when it failed.
#define TRY(expr)                         \
  do {                                    \
    Status try_status_ = (expr);          \
    if (!try_status_) return try_status_; \
  } while (0)

// printf into a string, or onto the end of one.
std::string strf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void appendf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// An Error of kind input at a site, its text from fmt.
Error input_error(CheckSite site, std::string source, int64_t line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
// A wrong command line.
Error usage_error(std::string what);

// A broken invariant, thrown.
class InternalError : public std::exception {
 public:
  explicit InternalError(Error e) : error_(std::move(e)) {}
  const Error &error() const { return error_; }
  const char *what() const noexcept override { return error_.what.c_str(); }

 private:
  Error error_;
};

// Throws InternalError at site: the condition's text, and the reason from
// reason_fmt when it is not null.
[[noreturn]] void internal_failure(CheckSite site, const char *cond, const char *reason_fmt, ...)
    __attribute__((format(printf, 3, 4), cold, noinline));
[[noreturn]] void cross_check_failure(CheckSite site, const char *cond, const char *reason_fmt, ...)
    __attribute__((format(printf, 3, 4), cold, noinline));

// ENSURE(site, cond): an invariant of the code; ENSURE_WHY adds a reason.
#define ENSURE(site, cond)                                                    \
  do {                                                                        \
    if (__builtin_expect(!(cond), 0)) internal_failure(site, #cond, nullptr); \
  } while (0)
#define ENSURE_WHY(site, cond, ...)                                               \
  do {                                                                            \
    if (__builtin_expect(!(cond), 0)) internal_failure(site, #cond, __VA_ARGS__); \
  } while (0)

// Cross-checks: two ways to one result that must agree, such as the junction
// forest's judgement of a hyperedge and the full Graham reduction. The
// expensive ones, which compute a result a second way only to compare it,
// run only while cross-checks are on (the tests and the fuzzers switch them
// on); a failed one is an InternalError with cross_check set, so that a
// harness knows it for what it is, whatever its text.
namespace check_state {
// Global so that the hot paths test one byte; one switch for the process.
extern bool cross_checks_on;
}  // namespace check_state
inline bool cross_checks() { return check_state::cross_checks_on; }
void set_cross_checks(bool on);

#define CROSS_CHECK(site, cond, ...)                            \
  do {                                                          \
    if (!(cond)) cross_check_failure(site, #cond, __VA_ARGS__); \
  } while (0)

// What a program prints after "PROGRAM: " for e, without the hint of a
// wrong command line ("; try 'PROGRAM --help'"): "SOURCE: line N: what",
// the source or the line left out where there is none; an internal error
// as "internal error: what (a bug; please report it)". The Python bindings
// raise it as the exception's text.
std::string error_text(const Error &e);

// The exception being handled (in a catch block) as an Error: an
// InternalError as it is, running out of memory as kind memory naming the
// allocation (AllocScope), anything else as internal.
Error error_of_current_exception();
