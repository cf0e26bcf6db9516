// Samples read as a stream: each row is handed over as it is read and
// nothing of it is kept, so a data file of any size is read in the room of
// one block. The reading rules are those of whgraph_from_data
// (whgraph_from_data/samples.h).
#pragma once

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "whgraph_from_data/category_index.h"
#include "whgraph_from_data/samples.h"

struct StreamedSamples {
  bool comma = false;
  std::vector<std::string> names;  // the header's names; empty without --header
  int nv = 0;
  int64_t rows = 0;
};

// Reads the file name ("-": standard input). width is called with the
// number of columns as soon as the first line is read; row with each row's
// values and the line it begins on; names, if given, with the header's names
// before the first row. A file with no rows fails a check.
void stream_samples(const std::string &name, bool header, const std::function<void(int)> &width,
                    const SampleReader::RowSink &row, StreamedSamples &out,
                    const SampleReader::RowSink &names = nullptr);

// The source as messages name it.
std::string source_name(const std::string &name);

// The names a model gives the columns of data without a header: V1, V2, ...
std::vector<std::string> default_names(int nv);

// A few of a column's values of up to 8 bytes (nearly all values of
// categorical data) with their codes, in front of its category index: a
// value found here costs one multiplication and one comparison.
class ShortValueCache {
 public:
  bool get(std::string_view s, uint32_t &code) const {
    if (s.empty() || s.size() > 8) return false;
    uint64_t raw;
    const unsigned slot = slot_of(s, raw);
    if (raws_[slot] != raw || lens_[slot] != s.size()) return false;
    code = codes_[slot];
    return true;
  }
  void put(std::string_view s, uint32_t code) {
    if (s.empty() || s.size() > 8) return;
    uint64_t raw;
    const unsigned slot = slot_of(s, raw);
    raws_[slot] = raw;
    lens_[slot] = (uint8_t)s.size();
    codes_[slot] = code;
  }

 private:
  // raw: the bytes of s (1 to 8 of them) in one word, the same word only for
  // the same bytes of the same length; read without a call to memcpy.
  static unsigned slot_of(std::string_view s, uint64_t &raw) {
    const unsigned char *p = (const unsigned char *)s.data();
    const size_t n = s.size();
    if (n >= 4) {
      uint32_t lo, hi;
      memcpy(&lo, p, 4);
      memcpy(&hi, p + n - 4, 4);
      raw = lo | (uint64_t)hi << 32;
    } else {
      raw = p[0] | (uint64_t)p[n / 2] << 8 | (uint64_t)p[n - 1] << 16;
    }
    return (unsigned)(((raw + n) * 0x9E3779B97F4A7C15ull) >> 60);
  }
  uint64_t raws_[16] = {};
  uint8_t lens_[16] = {};  // 0: a free slot
  uint32_t codes_[16] = {};
};

// The categories of a column (numbered in the order of their first
// appearance), with the cache of its short values in front.
class ColumnCodes {
 public:
  uint32_t code(std::string_view s) {
    uint32_t c;
    if (cache_.get(s, c)) return c;
    c = index.intern(s);
    cache_.put(s, c);
    return c;
  }
  CategoryIndex index;

 private:
  ShortValueCache cache_;
};
