#include "base/progress.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

static bool enabled = false, shown = false;
static double start = 0, last = 0;
static unsigned calls = 0;

static double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void progress_begin() {
  enabled = isatty(2);
  start = last = now();
}

void progress(const char *stage, const char *unit, int64_t done, int64_t total) {
  if (!enabled || (++calls & 0x3ff)) return;  // look at the clock now and then
  double t = now();
  if (t - start < 1.0 || t - last < 0.25) return;
  last = t;
  if (total > 0)
    fprintf(stderr, "\r%s: %lld of %lld %s (%d%%)\033[K", stage, (long long)done, (long long)total,
            unit, (int)(100.0 * done / total));
  else
    fprintf(stderr, "\r%s: %lld %s\033[K", stage, (long long)done, unit);
  fflush(stderr);
  shown = true;
}

void progress_clear() {
  if (!shown) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
  shown = false;
}
