// What the scores of column sets counted when first asked for share: the
// memo of a set's values, and each row's key of the set's joint value.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/int_vec.h"
#include "entropy/entropy.h"
#include "formats/samples.h"

// The values of ascending vertex lists, computed once each: sets of at most
// four vertices below 2^15 by a packed key, others by their bytes.
class SubsetMemo {
 public:
  const std::vector<double> &get(const IntVec &s,
                                 const std::function<void(std::vector<double> &)> &compute) {
    if (s.size() <= 4 && s.back() < (1 << 15)) {
      uint64_t key = 0;
      for (int v : s) key = key << 16 | (uint64_t)(v + 1);
      auto it = small_.find(key);
      if (it != small_.end()) return it->second;
      std::vector<double> out;
      compute(out);
      return small_.emplace(key, std::move(out)).first->second;
    }
    std::string key((const char *)s.data(), s.size() * sizeof(int));
    auto it = other_.find(key);
    if (it != other_.end()) return it->second;
    std::vector<double> out;
    compute(out);
    return other_.emplace(std::move(key), std::move(out)).first->second;
  }
  int64_t size() const { return (int64_t)(small_.size() + other_.size()); }

 private:
  std::unordered_map<uint64_t, std::vector<double>> small_;
  std::unordered_map<std::string, std::vector<double>> other_;
};

// The joint value of s in each of the n rows (row i: rows[i], or i when
// rows is null) into keys: in mixed radix while the cells of s fit in 64
// bits (returns true), else a hash of the codes, as distinct as needed (a
// collision could only merge two cells of a huge space).
inline bool joint_keys(const SampleTable &t, const IntVec &s, const uint32_t *rows, int64_t n,
                       std::vector<uint64_t> &keys) {
  const bool exact = cells_of(t, s.data(), (int)s.size()) < 9e18;
  keys.resize(n);
  for (int64_t i = 0; i < n; i++) {
    const int64_t r = rows ? (int64_t)rows[i] : i;
    uint64_t key = 0;
    for (int v : s) {
      const uint64_t c = t.codes[v][r];
      key = exact ? key * t.ncat[v] + c : (key ^ c) * 0x9e3779b97f4a7c15ull + (key >> 29);
    }
    keys[i] = key;
  }
  return exact;
}
