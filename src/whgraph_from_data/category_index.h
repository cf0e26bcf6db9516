// The distinct values of a column of samples, numbered 0, 1, ... in the
// order of their first appearance.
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
  // would go.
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
  std::vector<uint32_t> slots_;        // category + 1, or 0 for a free slot
  std::vector<uint32_t> hashes_;       // the low bits of each category's hash
  std::vector<uint64_t> starts_ = {0};  // category c is text_[starts_[c], starts_[c+1])
  std::string text_;
};
