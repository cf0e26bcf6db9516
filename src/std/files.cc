#include "std/files.h"

#include <errno.h>
#include <string.h>

#include "std/check.h"

static const char kOpenf[] = "FILE *openf(const char *, const char *)";

FILE *openf(const char *name, const char *mode) {
  if (strcmp(name, "-") == 0) return mode[0] == 'r' ? stdin : stdout;
  FILE *f = fopen(name, mode);
  CHECK_WHY(kOpenf, f, "cannot open '%s' (mode %s): %s", name, mode, strerror(errno));
  if (strcmp(mode, "r") == 0) skipheaderf(f);
  return f;
}

int closef(const char *name, FILE *f) {
  if (strcmp(name, "-") == 0) return 0;
  return fclose(f);
}

void skipheaderf(FILE *f) {
  char buf[1024];
  for (;;) {
    int c = fgetc(f);
    if (c == EOF) return;
    if (c != '#') {
      ungetc(c, f);
      return;
    }
    if (!fgets(buf, sizeof buf, f)) return;
  }
}
