// The distinct values of a column of samples, numbered 0, 1, ... in the
// order of their first appearance, and the cache of short values that sits
// in front of them where every cell of a table is looked up.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

inline uint64_t hash_bytes(const char *p, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  if (n) {
    uint64_t w = 0;
    memcpy(&w, p, n);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
  }
  h ^= h >> 29;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 32);
}

// The distinct values of one column, numbered in the order of their first
// appearance: their bytes once, in one string, and an open-addressing table
// of their numbers.
class CategoryIndex {
 public:
  uint32_t intern(std::string_view s) {
    if (2 * (hashes_.size() + 1) > slots_.size()) grow();
    const uint64_t h = hash_bytes(s.data(), s.size());
    const size_t i = probe(s, h);
    if (slots_[i]) return slots_[i] - 1;
    const uint32_t code = (uint32_t)hashes_.size();
    slots_[i] = code + 1;
    hashes_.push_back((uint32_t)h);
    text_.append(s.data(), s.size());
    starts_.push_back(text_.size());
    return code;
  }
  // The number of a value, or -1 if it is not one of the categories.
  int64_t find(std::string_view s) const {
    if (slots_.empty()) return -1;
    const uint32_t c = slots_[probe(s, hash_bytes(s.data(), s.size()))];
    return c ? (int64_t)c - 1 : -1;
  }
  uint32_t size() const { return (uint32_t)hashes_.size(); }
  // The text of category c.
  std::string_view text(uint32_t c) const {
    return std::string_view(text_.data() + starts_[c], starts_[c + 1] - starts_[c]);
  }

 private:
  // The slot of s (hash h): the one that holds it, or the free one where it
  // would go. (GCC 12 takes the tables of a new index, which find never
  // probes, for ones this reads past: a false warning, silenced here alone.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  size_t probe(std::string_view s, uint64_t h) const {
    const uint32_t h32 = (uint32_t)h;
    const size_t mask = slots_.size() - 1;
    for (size_t i = (size_t)(h >> 32) & mask;; i = (i + 1) & mask) {
      const uint32_t c = slots_[i];
      if (c == 0) return i;
      if (hashes_[c - 1] == h32 && starts_[c] - starts_[c - 1] == s.size() &&
          memcmp(text_.data() + starts_[c - 1], s.data(), s.size()) == 0)
        return i;
    }
  }
#pragma GCC diagnostic pop
  void grow() {
    std::vector<uint32_t> slots(slots_.empty() ? 16 : 2 * slots_.size(), 0);
    const size_t mask = slots.size() - 1;
    for (uint32_t c = 0; c < hashes_.size(); c++) {
      uint64_t h = hash_bytes(text_.data() + starts_[c], starts_[c + 1] - starts_[c]);
      size_t i = (size_t)(h >> 32) & mask;
      while (slots[i]) i = (i + 1) & mask;
      slots[i] = c + 1;
    }
    slots_.swap(slots);
  }
  std::vector<uint32_t> slots_;         // category + 1, or 0 for a free slot
  std::vector<uint32_t> hashes_;        // the low bits of each category's hash
  std::vector<uint64_t> starts_ = {0};  // category c is text_[starts_[c], starts_[c+1])
  std::string text_;
};

// A few of a column's values of up to 8 bytes (nearly all values of
// categorical data) with their codes, in front of its category index: a
// value found here costs one multiplication and one comparison.
class ShortValueCache {
 public:
  bool get(std::string_view s, uint32_t &code) const {
    if (s.size() == 1) {
      // One byte: its own slot, for the codes below 255.
      const uint32_t c = ones_[(unsigned char)s[0]];
      if (c != 0) {
        code = c - 1;
        return true;
      }
    }
    if (s.empty() || s.size() > 8) return false;
    uint64_t raw;
    const unsigned slot = slot_of(s, raw);
    if (raws_[slot] != raw || lens_[slot] != s.size()) return false;
    code = codes_[slot];
    return true;
  }
  // The code + 1 of each one-byte value kept (0: not kept), by its byte.
  const uint8_t *ones() const { return ones_; }
  void put(std::string_view s, uint32_t code) {
    if (s.size() == 1 && code < 0xff) {
      ones_[(unsigned char)s[0]] = (uint8_t)(code + 1);
      return;
    }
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
  uint8_t ones_[256] = {};  // the code + 1 of each one-byte value; 0: not kept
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
  // The code + 1 of each one-byte value known by its cache (0: not known),
  // by its byte: the same code as code() gives.
  const uint8_t *ones() const { return cache_.ones(); }
  CategoryIndex index;

 private:
  ShortValueCache cache_;
};
