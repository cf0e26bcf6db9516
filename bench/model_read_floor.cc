// model_read_floor: the least work any fit of a model to a CSV file must do.
// Reads the file (or standard input) in blocks of a megabyte, splits every
// line at its commas, and interns every value into a hash table of its
// column's categories (open addressing, the texts kept once in an arena),
// so that each cell ends as a small category number, as the fit's counting
// needs it. Quotes get no special treatment (bench/gen_samples.py writes
// none). Prints the rows, the cells and the categories found, so that the
// work cannot be optimised away; the benchmark compares fit and score with
// its time.
//
//   model_read_floor FILE [--header]
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "htree_model/data_stream.h"

namespace {

uint64_t hash_bytes(const char *p, size_t n) {
  // FNV-1a over 8-byte words, then a final mix: cheap on short values.
  uint64_t h = 0xCBF29CE484222325ull ^ n;
  while (n >= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = (h ^ w) * 0x100000001B3ull;
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  memcpy(&w, p, n);
  h = (h ^ w) * 0x100000001B3ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

// One column's categories: value text -> number in order of first appearance,
// with the same small cache of short values in front that fit and score use,
// so that the floor is never slower than they could be for want of it.
class Categories {
 public:
  Categories() : slots_(16, -1) {}
  uint32_t intern(std::string_view v) {
    uint32_t code;
    if (cache_.get(v, code)) return code;
    code = intern_slow(v);
    cache_.put(v, code);
    return code;
  }
  uint32_t intern_slow(std::string_view v) {
    const uint64_t h = hash_bytes(v.data(), v.size());
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      int32_t s = slots_[i];
      if (s < 0) break;
      const Entry &e = entries_[s];
      if (e.hash == h && e.len == v.size() && memcmp(&arena_[e.at], v.data(), v.size()) == 0)
        return s;
    }
    const uint32_t id = (uint32_t)entries_.size();
    entries_.push_back({h, arena_.size(), (uint32_t)v.size()});
    arena_.append(v);
    if (2 * entries_.size() > slots_.size()) {
      slots_.assign(2 * slots_.size(), -1);
      mask = slots_.size() - 1;
      for (uint32_t j = 0; j < entries_.size(); j++) place(j, mask);
    } else {
      place(id, mask);
    }
    return id;
  }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t hash;
    size_t at;
    uint32_t len;
  };
  void place(uint32_t id, size_t mask) {
    size_t i = entries_[id].hash & mask;
    while (slots_[i] >= 0) i = (i + 1) & mask;
    slots_[i] = id;
  }
  ShortValueCache cache_;
  std::vector<int32_t> slots_;
  std::vector<Entry> entries_;
  std::string arena_;
};

}  // namespace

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
  std::vector<Categories> cols;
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
            row.push_back(cols[row.size()].intern(std::string_view(q, fe - q)));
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
  for (const Categories &c : cols) categories += c.size();
  printf("%llu rows, %llu cells, %zu categories (checksum %llu)\n", (unsigned long long)rows,
         (unsigned long long)cells, categories, (unsigned long long)checksum);
  return 0;
}
