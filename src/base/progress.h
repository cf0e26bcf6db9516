// A progress line on standard error for long runs: shown only when standard
// error is a terminal and the run has lasted more than a second, refreshed
// at most four times a second, and erased before anything else is printed
// and when the work is done. Nothing at all when standard error is a file
// or a pipe.
#pragma once

#include <stdint.h>

// Notes the start of the run and whether standard error is a terminal.
void progress_begin();
// Reports done of total units of the named stage (total < 0: unknown);
// cheap enough to call once per record.
void progress(const char *stage, const char *unit, int64_t done, int64_t total);
// Erases the line, if one is shown.
void progress_clear();
