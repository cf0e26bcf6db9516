#include "std/files.h"

#include <errno.h>
#include <string.h>

#include "std/check.h"

static const char kOpenf[] = "FILE *openf(const char *, const char *)";  // both forms
FILE *openf(const char *name, const char *mode, int &header_line_ends) {
  header_line_ends = 0;
  if (strcmp(name, "-") == 0) return mode[0] == 'r' ? stdin : stdout;
  FILE *f = fopen(name, mode);
  CHECK_WHY(kOpenf, f, "cannot open '%s' (mode %s): %s", name, mode, strerror(errno));
  if (strcmp(mode, "r") == 0) header_line_ends = skip_header_lines(f, HeaderLines::pieces);
  return f;
}

FILE *openf(const char *name, const char *mode) {
  int header_line_ends;
  return openf(name, mode, header_line_ends);
}

int closef(const char *name, FILE *f) {
  if (strcmp(name, "-") == 0) return 0;
  return fclose(f);
}

int skip_header_lines(FILE *f, HeaderLines rule) {
  if (rule == HeaderLines::none) return 0;
  int line_ends = 0;
  for (;;) {
    int c = getc(f);
    if (c == EOF) return line_ends;
    if (c != '#') {
      ungetc(c, f);
      return line_ends;
    }
    // The rest of the line; by the pieces rule only as much as fgets puts
    // into a 1024-byte buffer: at most 1023 characters, up to and with a
    // line end.
    int room = 1023;
    while ((c = getc(f)) != EOF && c != '\n')
      if (rule == HeaderLines::pieces && --room == 0) break;
    if (c == EOF) return line_ends;
    if (c == '\n') line_ends++;
  }
}

void skipheaderf(FILE *f) { skip_header_lines(f, HeaderLines::pieces); }
