// Marks on the items 0..n-1 that are all taken off at once in constant time:
// each item keeps the stamp of the round in which it was last marked, beside
// a 32-bit value, and a new round takes a new stamp. Scratch for searches
// that run again and again on the same items.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <vector>

class Marker {
 public:
  // n items, none marked.
  void assign(size_t n) {
    cell_.assign(n, 0);
    stamp_ = 0;
  }
  // Room for items up to n; the new ones are not marked.
  void grow(size_t n) {
    if (n > cell_.size()) cell_.resize(n, 0);
  }
  size_t size() const { return cell_.size(); }

  // Takes every mark off. After 2^32 - 1 rounds the stamps start again from
  // zeroed cells.
  void new_round() {
    if (++stamp_ == 0) {
      std::fill(cell_.begin(), cell_.end(), 0);
      stamp_ = 1;
    }
  }
  bool marked(size_t i) const { return cell_[i] >> 32 == stamp_; }
  void mark(size_t i, uint32_t value = 0) { cell_[i] = (uint64_t)stamp_ << 32 | value; }
  // The value given when i was marked in this round.
  uint32_t value(size_t i) const { return (uint32_t)cell_[i]; }

  // Numbers the items 0, 1, ... in the order they are first met in this
  // round: the number of item i, given count numbers so far (count grows by
  // one when i is new). Without branches: whether an item was met before is
  // often as good as random.
  uint32_t number(size_t i, uint32_t &count) {
    const uint64_t c = cell_[i];
    const bool met = c >> 32 == stamp_;
    // A select on masks: written as ?: the compiler may make it a branch,
    // and a branch on met is mispredicted about as often as not.
    const uint32_t keep = 0u - (uint32_t)met;
    const uint32_t b = ((uint32_t)c & keep) | (count & ~keep);
    count += !met;
    cell_[i] = (uint64_t)stamp_ << 32 | b;
    return b;
  }

 private:
  std::vector<uint64_t> cell_;
  uint32_t stamp_ = 0;
};
