// read_floor: the least work any reader of a whgraph file or of a table of
// numbers must do. Reads the file (or standard input) in blocks, skips the
// '#' lines at its head, and parses every number separated by white space or
// commas with std::from_chars into a running sum, which it prints. The
// benchmarks compare the tools with it.
#include <stdio.h>
#include <string.h>

#include <charconv>
#include <vector>

int main(int argc, char **argv) {
  FILE *f = argc > 1 && strcmp(argv[1], "-") ? fopen(argv[1], "rb") : stdin;
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  std::vector<char> buf(1 << 20);
  size_t have = 0;
  bool at_head = true, eof = false;
  double sum = 0;
  long long count = 0;
  while (!eof || have) {
    if (!eof) {
      size_t got = fread(buf.data() + have, 1, buf.size() - have, f);
      if (got == 0) eof = true;
      have += got;
    }
    const char *p = buf.data(), *end = p + have;
    while (at_head && p < end && *p == '#') {
      const char *nl = (const char *)memchr(p, '\n', end - p);
      if (!nl) break;
      p = nl + 1;
    }
    if (p < end && *p != '#') at_head = false;
    for (;;) {
      while (p < end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r' || *p == ',')) p++;
      const char *q = p;
      while (q < end && !(*q == ' ' || *q == '\n' || *q == '\t' || *q == '\r' || *q == ',')) q++;
      if (q == end && !eof) break;  // the token may go on in the next block
      if (p == q) break;
      double x = 0;  // a name at the head of a table counts as 0
      std::from_chars(p, q, x);
      sum += x;
      count++;
      p = q;
    }
    have = end - p;
    memmove(buf.data(), p, have);
    if (eof && p == end) break;
    if (eof) have = 0;
  }
  printf("%lld numbers, sum %.17g\n", count, sum);
  return 0;
}
