// greedy_htree's failed-check lines: a contract. Scripts read them, so each
// check keeps the line it has always had, whatever file it lives in now:
//
//   greedy_htree: FILE:LINE: FUNCTION: Assertion `CONDITION' failed: REASON
//
// (or "... failed." where the check gives no reason), on standard error,
// with exit status 2.
#pragma once

#include <string>

#include "base/error.h"

// The line for an Error that greedy_htree reports (its site is one of the
// table's), prog being the name the program was started by.
std::string check_line(const char *prog, const Error &e);
