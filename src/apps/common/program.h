// How every program but greedy_htree starts and ends: the command line read
// against its option table, the work done as a function that returns a
// Status, and one line on standard error for whatever went wrong:
//
//   PROGRAM: SOURCE: line N: what is wrong        (bad input: exit status 2)
//   PROGRAM: what is wrong; try 'PROGRAM --help'  (the command line: 1)
//
// (the source or the line left out where there is none), status 3 for a
// verdict (htree_check: the file is no hypertree), 2 when memory runs out
// or an invariant breaks. --help and --version print on standard output and
// exit 0.
#pragma once

#include <functional>

#include "base/error.h"
#include "base/options.h"

// The line that reports e, without its line end.
std::string error_line(const char *program, const Error &e);
// The exit status for an Error of this kind.
int exit_status(const Error &e);

// Reads the command line into opts, then runs body with every exception
// caught; returns the exit status.
int run_program(Options &opts, int argc, char **argv, const std::function<Status()> &body);
