// Opening and closing files by name, where "-" stands for a standard stream,
// and skipping the '#' comment lines at the head of an input file.
#pragma once

#include <stdio.h>

// How the '#' lines at the head of a named input are treated.
enum class HeaderLines {
  // Nothing is skipped: a '#' line is data.
  none,
  // The tool's rule: a line is consumed in pieces of at most 1023 characters
  // after the '#'; what remains of a longer line is examined as if it began
  // a new line.
  pieces,
  // The companion programs' rule: every line at the head that begins with
  // '#' is skipped whole, however long.
  whole,
};

// "-" gives standard input when mode begins with 'r', else standard output.
// Any other name is opened with mode; a file that cannot be opened fails the
// check "f". With mode exactly "r" the header lines are skipped (the pieces
// rule).
FILE *openf(const char *name, const char *mode);
// The same, also giving the number of line ends the header skip consumed.
FILE *openf(const char *name, const char *mode, int &header_line_ends);

// Closes what openf opened; a standard stream stays open and gives 0.
int closef(const char *name, FILE *f);

// Skips the header lines at the current position of f by rule and returns
// the number of line ends it consumed, by which the line numbers of what
// follows are shifted.
int skip_header_lines(FILE *f, HeaderLines rule);

// skip_header_lines with the pieces rule.
void skipheaderf(FILE *f);
