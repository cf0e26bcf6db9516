#include "greedy/int_set.h"

#include <algorithm>

#include "base/error.h"

static const uint64_t kPrimes[] = {
    53ul,        97ul,        193ul,       389ul,       769ul,        1543ul,       3079ul,
    6151ul,      12289ul,     24593ul,     49157ul,     98317ul,      196613ul,     393241ul,
    786433ul,    1572869ul,   3145739ul,   6291469ul,   12582917ul,   25165843ul,   50331653ul,
    100663319ul, 201326611ul, 402653189ul, 805306457ul, 1610612741ul, 3221225473ul, 4294967291ul};

size_t IntSet::next_bucket_count(size_t n) {
  for (uint64_t p : kPrimes)
    if (p >= n) return p;
  return kPrimes[sizeof kPrimes / sizeof kPrimes[0] - 1];
}

IntSet::IntSet() : heads_(193, -1) {}

void IntSet::grow(size_t n) {
  std::vector<int> heads(n, -1);
  for (size_t b = 0; b < heads_.size(); b++) {
    int node = heads_[b];
    while (node != -1) {
      int next = nodes_[node].next;
      size_t nb = (uint32_t)nodes_[node].value % n;
      nodes_[node].next = heads[nb];
      heads[nb] = node;
      node = next;
    }
  }
  heads_.swap(heads);
  low_ = 0;
}

bool IntSet::insert(int value) {
  if (size_ + 1 > heads_.size()) {
    size_t n = next_bucket_count(size_ + 1);
    if (n > heads_.size()) grow(n);
  }
  size_t b = bucket_of(value);
  for (int n = heads_[b]; n != -1; n = nodes_[n].next)
    if (nodes_[n].value == value) return false;
  int node;
  if (free_ != -1) {
    node = free_;
    free_ = nodes_[node].next;
  } else {
    node = (int)nodes_.size();
    nodes_.push_back(Node());
  }
  nodes_[node].value = value;
  nodes_[node].next = heads_[b];
  heads_[b] = node;
  if (b < low_) low_ = b;
  size_++;
  return true;
}

bool IntSet::erase(int value) {
  size_t b = bucket_of(value);
  for (int *link = &heads_[b]; *link != -1; link = &nodes_[*link].next) {
    int n = *link;
    if (nodes_[n].value == value) {
      *link = nodes_[n].next;
      nodes_[n].next = free_;
      free_ = n;
      size_--;
      return true;
    }
  }
  return false;
}

bool IntSet::contains(int value) const {
  for (int n = heads_[bucket_of(value)]; n != -1; n = nodes_[n].next)
    if (nodes_[n].value == value) return true;
  return false;
}

void IntSet::clear() {
  std::fill(heads_.begin(), heads_.end(), -1);
  nodes_.clear();
  free_ = -1;
  size_ = 0;
  low_ = 0;
}

int IntSet::first() const {
  for (; low_ < heads_.size(); low_++)
    if (heads_[low_] != -1) return nodes_[heads_[low_]].value;
  low_ = 0;
  return -1;
}

std::vector<int> IntSet::members() const {
  std::vector<int> out;
  out.reserve(size_);
  visit([&](int v) {
    out.push_back(v);
    return true;
  });
  return out;
}

void int_set_remove(IntSet &set, int value) {
  if (!set.erase(value)) internal_failure(CheckSite::int_set_member, "it != set.end()", nullptr);
}
