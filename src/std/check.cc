/*
 * Turns a failed check, exhausted memory or an uncaught exception into a message on standard error
 * and exit status 2. check_failed and cross_check_failed record which kind of check failed, then
 * share report_failure, which prints and hands over to end_run. That calls the registered
 * cleanups, then the hook, then exit.
 */
#include "std/check.h"

#include "std/alloc.h"
#include "std/progress.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <exception>
#include <new>
#include <stdexcept>

namespace check_state {
bool cross_checks_on = false;
}

static EndRunHook end_run_hook = nullptr;
static bool last_was_cross_check = false;

void set_end_run_hook(EndRunHook hook) { end_run_hook = hook; }

void set_cross_checks(bool on) { check_state::cross_checks_on = on; }

bool failed_cross_check() { return last_was_cross_check; }

static EndRunCleanup end_run_cleanups[8];
static int n_end_run_cleanups = 0;

void add_end_run_cleanup(EndRunCleanup cleanup) {
  // Registering the same function again changes nothing, so it runs once at the end; a ninth
  // different one fails the check.
  for (int i = 0; i < n_end_run_cleanups; i++)
    if (end_run_cleanups[i] == cleanup) return;
  CHECK_WHY("void add_end_run_cleanup(EndRunCleanup)", n_end_run_cleanups < 8,
            "too many cleanups");
  end_run_cleanups[n_end_run_cleanups++] = cleanup;
}

void end_run(int status) {
  // In order of registration, and ahead of the hook, which gets the exit status.
  for (int i = 0; i < n_end_run_cleanups; i++) end_run_cleanups[i]();
  if (end_run_hook) end_run_hook(status);
  exit(status);
}

[[noreturn]] static void report_failure(const char *file, int line, const char *func,
                                        const char *cond, const char *reason_fmt,
                                        va_list ap) {
  progress_clear();
  // Output still buffered goes out first, so that on a shared terminal the message follows it.
  fflush(stdout);
  fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed", program_invocation_short_name,
          file, line, func, cond);
  if (reason_fmt) {
    fputs(": ", stderr);
    vfprintf(stderr, reason_fmt, ap);
    fputs("\n", stderr);
  } else {
    fputs(".\n", stderr);
  }
  end_run(2);
}

void check_failed(const char *file, int line, const char *func,
                  const char *cond, const char *reason_fmt, ...) {
  last_was_cross_check = false;
  va_list ap;
  va_start(ap, reason_fmt);
  report_failure(file, line, func, cond, reason_fmt, ap);
}

void cross_check_failed(const char *file, int line, const char *func,
                        const char *cond, const char *reason_fmt, ...) {
  // Set before reporting, so that a hook run by end_run can ask failed_cross_check().
  last_was_cross_check = true;
  va_list ap;
  va_start(ap, reason_fmt);
  report_failure(file, line, func, cond, reason_fmt, ap);
}

void out_of_memory() {
  const char *what = AllocScope::current();
  FAIL_CHECK("void out_of_memory()", "memory available", "out of memory while allocating %s",
             what ? what : "working memory");
}

// An exception that nothing catches: the standard library's way of saying
// that memory ran out or that a size is beyond what a container can hold.
// Reported as a failed check, never as an abnormal termination.
[[noreturn]] static void uncaught_exception() {
  static const char kSig[] = "void uncaught_exception()";
  try {
    // Rethrown to sort it by type: bad_alloc and length_error come before std::exception, their
    // base, which would otherwise catch them. With no exception active, control reaches the last
    // line.
    if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
  } catch (const std::bad_alloc &) {
    out_of_memory();
  } catch (const std::length_error &e) {
    const char *what = AllocScope::current();
    FAIL_CHECK(kSig, "memory available", "%s too large (%s)", what ? what : "a table",
               e.what());
  } catch (const std::exception &e) {
    FAIL_CHECK(kSig, "no exception", "%s", e.what());
  } catch (...) {
  }
  FAIL_CHECK(kSig, "no exception", "the run was ended");
}

// Installed before main, with the rest of the failed-check mechanism.
static const bool memory_handlers_installed = [] {
  // operator new calls its handler again and retries if it returns, so this one must end the run.
  std::set_new_handler([] { out_of_memory(); });
  std::set_terminate(uncaught_exception);
  return true;
}();
