// Failed checks: the one way this program stops on bad input or a broken
// invariant. A failed check prints one line on standard error in the familiar
// assertion form and ends the process with exit status 2 (status 1 belongs to
// the usage text and the missing-parameter message).
//
//   greedy_htree: src/x.cc:57: void f(int): Assertion `cond' failed.
//   greedy_htree: src/x.cc:57: void f(int): Assertion `cond' failed: reason
#pragma once

// Ends the run with an exit status. Everything that stops a run on purpose
// goes through here, so that a harness that runs many inputs in one process
// (the fuzzers) can turn the stop into a return to its loop.
[[noreturn]] void end_run(int status);
// The harness's replacement for exit(); it must not return.
typedef void (*EndRunHook)(int status);
void set_end_run_hook(EndRunHook hook);
// Work that end_run does first, whoever ends the run: removing temporary
// files, for one. Run in the order added; each must be safe to run again.
typedef void (*EndRunCleanup)();
void add_end_run_cleanup(EndRunCleanup cleanup);

[[noreturn]] void check_failed(const char *file, int line, const char *func,
                               const char *cond, const char *reason_fmt, ...)
    __attribute__((format(printf, 5, 6)));

// CHECK(func, cond): func is the signature the report names.
#define CHECK(func, cond)                                          \
  do {                                                             \
    if (!(cond)) check_failed(__FILE__, __LINE__, func, #cond, 0); \
  } while (0)

// CHECK_WHY(func, cond, fmt, ...): the same, with a plain reason after it.
#define CHECK_WHY(func, cond, ...)                                           \
  do {                                                                       \
    if (!(cond)) check_failed(__FILE__, __LINE__, func, #cond, __VA_ARGS__); \
  } while (0)

// FAIL_CHECK(func, "cond text", fmt, ...): report a condition whose text is
// given literally, for checks whose test is spread over several steps.
#define FAIL_CHECK(func, cond_text, ...) \
  check_failed(__FILE__, __LINE__, func, cond_text, __VA_ARGS__)

// Cross-checks: two ways to one result that must agree, such as the junction
// forest's judgement of a hyperedge and the full Graham reduction. A failed
// cross-check is reported and ends the run as a failed check does, and a
// harness knows it for what it is through failed_cross_check(), whatever
// its text. The expensive ones, which compute a result a second way only to
// compare it, run only while cross-checks are on (the tests and the fuzzers
// switch them on).
namespace check_state {
extern bool cross_checks_on;
}
inline bool cross_checks() { return check_state::cross_checks_on; }
void set_cross_checks(bool on);
// Whether the last failed check was a cross-check.
bool failed_cross_check();

[[noreturn]] void cross_check_failed(const char *file, int line, const char *func,
                                     const char *cond, const char *reason_fmt, ...)
    __attribute__((format(printf, 5, 6)));

// CROSS_CHECK(func, cond, fmt, ...): as CHECK_WHY, for a cross-check.
#define CROSS_CHECK(func, cond, ...)                                               \
  do {                                                                             \
    if (!(cond)) cross_check_failed(__FILE__, __LINE__, func, #cond, __VA_ARGS__); \
  } while (0)
