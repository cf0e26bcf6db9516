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
// The condition text of the last failed check, or null.
const char *last_failed_condition();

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
