#include "std/check.h"

#include "std/progress.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static EndRunHook end_run_hook = nullptr;
static const char *last_condition = nullptr;

const char *last_failed_condition() { return last_condition; }

void set_end_run_hook(EndRunHook hook) { end_run_hook = hook; }

void end_run(int status) {
  if (end_run_hook) end_run_hook(status);
  exit(status);
}

void check_failed(const char *file, int line, const char *func,
                  const char *cond, const char *reason_fmt, ...) {
  last_condition = cond;
  progress_clear();
  fflush(stdout);
  fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed", program_invocation_short_name,
          file, line, func, cond);
  if (reason_fmt) {
    fputs(": ", stderr);
    va_list ap;
    va_start(ap, reason_fmt);
    vfprintf(stderr, reason_fmt, ap);
    va_end(ap);
    fputs("\n", stderr);
  } else {
    fputs(".\n", stderr);
  }
  end_run(2);
}
