// model_read_floor: the least work any fit of a model to a CSV file must do.
// Reads the file (or standard input) in blocks of a megabyte, splits every
// line at its commas, and interns every value into its column's
// categories through the same short-value cache and category index as fit
// (ColumnCodes; faster than the other tables tried here), so that each cell
// ends as a small category number, as the fit's counting needs it. Quotes
// get no special treatment (bench/gen_samples.py writes none). Prints the
// rows, the cells and the categories found, so that the work cannot be
// optimised away; the benchmark compares fit and score with its time.
//
//   model_read_floor FILE [--header]
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/category_index.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: model_read_floor FILE [--header]\n");
    return 1;
  }
  bool header = argc > 2 && strcmp(argv[2], "--header") == 0;
  FILE *f = strcmp(argv[1], "-") ? fopen(argv[1], "rb") : stdin;
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  std::vector<char> buf(1 << 20);
  size_t have = 0;
  bool eof = false;
  std::vector<ColumnCodes> cols;
  std::vector<uint32_t> row;
  uint64_t rows = 0, cells = 0, checksum = 0;
  for (;;) {
    if (!eof) {
      if (have == buf.size()) buf.resize(2 * buf.size());  // a line longer than the block
      size_t got = fread(buf.data() + have, 1, buf.size() - have, f);
      if (got == 0) eof = true;
      have += got;
    }
    const char *p = buf.data(), *end = p + have;
    for (;;) {
      const char *nl = (const char *)memchr(p, '\n', end - p);
      if (!nl && !eof) break;
      const char *le = nl ? nl : end;
      if (le > p && le[-1] == '\r') le--;
      if (le > p) {
        row.clear();
        for (const char *q = p;;) {
          const char *c = (const char *)memchr(q, ',', le - q);
          const char *fe = c ? c : le;
          if (header) {
            cols.emplace_back();
          } else {
            if (row.size() >= cols.size()) cols.emplace_back();
            row.push_back(cols[row.size()].code(std::string_view(q, fe - q)));
          }
          if (!c) break;
          q = c + 1;
        }
        if (header) {
          header = false;
        } else {
          rows++;
          cells += row.size();
          checksum += row.back();
        }
      }
      if (!nl) {
        p = end;
        break;
      }
      p = nl + 1;
    }
    have = end - p;
    memmove(buf.data(), p, have);
    if (eof) break;
  }
  size_t categories = 0;
  for (const ColumnCodes &c : cols) categories += c.index.size();
  printf("%llu rows, %llu cells, %zu categories (checksum %llu)\n", (unsigned long long)rows,
         (unsigned long long)cells, categories, (unsigned long long)checksum);
  return 0;
}
