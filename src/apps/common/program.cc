#include "apps/common/program.h"

#include <stdio.h>

#include "base/output_file.h"
#include "base/progress.h"

std::string error_line(const char *program, const Error &e) {
  std::string s = std::string(program) + ": " + error_text(e);
  if (e.kind == Error::usage) s += std::string("; try '") + program + " --help'";
  return s;
}

int exit_status(const Error &e) {
  switch (e.kind) {
    case Error::usage: return 1;
    case Error::verdict: return 3;
    default: return 2;
  }
}

static int fail(const char *program, const Error &e) {
  progress_clear();
  fflush(stdout);
  fprintf(stderr, "%s\n", error_line(program, e).c_str());
  return exit_status(e);
}

int run_program(Options &opts, int argc, char **argv, const std::function<Status()> &body) {
  const char *program = opts.info().name;
  progress_begin();
  try {
    ParseOutcome outcome;
    Status s = parse_options(argc, argv, opts, outcome);
    if (s && outcome != ParseOutcome::run) {
      if (outcome == ParseOutcome::help)
        fputs(usage_text(opts).c_str(), stdout);
      else
        printf("%s %s\n", program, opts.info().version);
      // The text must reach its reader for status 0 to be true.
      s = finish_stdout();
      if (s) return 0;
    }
    if (s) s = body();
    if (!s) return fail(program, s.error());
    return 0;
  } catch (...) {
    return fail(program, error_of_current_exception());
  }
}
