// IntSet: a set of int in a chained hash table whose visiting order is fixed
// by its rules, because callers take "the first member" and that choice
// decides later results.
//
// - The bucket of a value is the value read as uint32, modulo the bucket count.
// - Bucket counts come from a fixed list of primes; a new set has 193.
// - Inserting first runs the growth check (members + 1 > buckets grows the
//   table to the first listed prime not below members + 1), also when the
//   value is already a member; a new value is linked at the head of its chain.
// - Growth takes the old buckets in ascending order and each chain from its
//   head, linking every member at the head of its new chain.
// - Removal unlinks a member; the others keep their places. The table never
//   shrinks.
// - Members are visited bucket by bucket in ascending order, each chain from
//   head to tail. Copies keep the bucket count and the chains.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

class IntSet {
 public:
  IntSet();

  // Returns true when value was not yet a member.
  bool insert(int value);
  // Returns true when value was a member.
  bool erase(int value);
  bool contains(int value) const;
  void clear();  // keeps the bucket count

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t bucket_count() const { return heads_.size(); }

  // The first member in visiting order; the set must not be empty.
  int first() const;

  // Visits the members in order; f returns false to stop early.
  template <class F>
  void visit(F f) const {
    for (size_t b = low_; b < heads_.size(); b++)
      for (int n = heads_[b]; n != -1; n = nodes_[n].next)
        if (!f(nodes_[n].value)) return;
  }
  std::vector<int> members() const;

  // The first listed prime that is not below n.
  static size_t next_bucket_count(size_t n);

 private:
  struct Node {
    int value;
    int next;
  };
  size_t bucket_of(int value) const { return (uint32_t)value % heads_.size(); }
  void grow(size_t n);

  std::vector<int> heads_;   // per bucket: first node, or -1
  std::vector<Node> nodes_;  // chain links; freed nodes are reused
  int free_ = -1;
  // Every bucket below this one is empty, so the first member is found
  // without scanning from bucket 0 again after the low ones were emptied.
  mutable size_t low_ = 0;
  size_t size_ = 0;
};

// Removes a value that must be a member (a broken invariant otherwise).
void int_set_remove(IntSet &set, int value);
