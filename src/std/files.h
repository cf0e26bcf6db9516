// Opening and closing files by name, where "-" stands for a standard stream,
// and skipping the '#' comment lines at the head of an input file.
#pragma once

#include <stdio.h>

// "-" gives standard input when mode begins with 'r', else standard output.
// Any other name is opened with mode; a file that cannot be opened fails the
// check "f". With mode exactly "r" the header lines are skipped.
FILE *openf(const char *name, const char *mode);

// Closes what openf opened; a standard stream stays open and gives 0.
int closef(const char *name, FILE *f);

// Skips every line at the current position whose first character is '#'.
// A line is consumed in pieces of at most 1023 characters after the '#';
// what remains of a longer line is examined as if it began a new line.
void skipheaderf(FILE *f);
