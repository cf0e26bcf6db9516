// Storage of the hyperedges' vertex lists and weights.
//
// A complete whgraph file holds every vertex subset of 0 to k+1 vertices
// exactly once (the reader makes sure of it), so a vertex list is known by
// its rank among those subsets (subset_ranks.h). Weights are kept by
// rank, so that the weights of the small subsets, which every maximal
// hyperedge reads, lie together.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "base/alloc.h"
#include "base/int_vec.h"
#include "hypertree/subset_ranks.h"

// An array indexed by an int that allocates its storage in pages when an
// element is first written, and that never copies what it holds as it
// grows. T is a plain number type.
//
// Its memory follows what was written, not the largest index: pages (and
// the table of pages) are allocated only while they take at most
// kBytesPerWrite bytes for every element written so far, beyond a first
// kFreeBytes. A file in the usual order fills its pages one after the
// other and stays far within that; a header that claims far more records
// than the file holds, with the records spread over the whole range, would
// cost a page per record. Elements whose page is not affordable yet are
// kept aside, sorted by index, and moved into their page once it is
// allocated; settle() allocates every page that still has elements aside,
// after which operator[] may read every element written.
//
// Once the array is large, its pages are cut from blocks of 2 MB on which
// large pages are asked for: the loops read such arrays at random places,
// and with small pages nearly every such read also misses the address
// cache. Small arrays keep separate pages, so that a large page's unused
// part never counts against a small input.
template <class T, int kPageBits = 12>
class PagedArray {
 public:
  explicit PagedArray(T fill = T()) : fill_(fill) {}
  // Moved, never copied: pages_ points into what the array owns.
  PagedArray(PagedArray &&) = default;
  PagedArray &operator=(PagedArray &&) = default;
  // Element i, whose page must be allocated (no element of the array is
  // aside, as after settle()).
  const T &operator[](int i) const { return pages_[(size_t)i >> kPageBits][i & (kPage - 1)]; }
  T &operator[](int i) { return pages_[(size_t)i >> kPageBits][i & (kPage - 1)]; }
  // Element i, or fill when it was never written.
  T get(int i) const {
    size_t p = (size_t)i >> kPageBits;
    if (p < pages_.size() && pages_[p]) return pages_[p][i & (kPage - 1)];
    return aside_.empty() ? fill_ : get_aside(i);
  }
  void set(int i, const T &v) {
    written_++;
    size_t p = (size_t)i >> kPageBits;
    if (p < pages_.size() && pages_[p])
      pages_[p][i & (kPage - 1)] = v;
    else
      set_new(i, v);
  }
  // The bytes of the pages and of the table of pages.
  size_t allocated_bytes() const {
    return allocated_pages_ * kPageBytes + pages_.capacity() * sizeof(T *);
  }
  // Moves every element kept aside into its page.
  void settle() {
    while (!aside_.empty()) {
      int i = aside_.begin()->first;
      allocate_page((size_t)i >> kPageBits);
    }
  }

 private:
  static const int kPage = 1 << kPageBits;
  static const size_t kPageBytes = sizeof(T) * kPage;
  static const size_t kBlock = (size_t)2 << 20;
  // Separate pages up to this much, blocks after.
  static const size_t kSeparateUpTo = (size_t)16 << 20;
  // The allowance for pages and the table of pages: kFreeBytes, and
  // kBytesPerWrite for every element written.
  static const size_t kFreeBytes = (size_t)4 << 20;
  static const size_t kBytesPerWrite = 16 * sizeof(T);
  struct Free {
    void operator()(void *p) const { free(p); }
  };

  // The first write to a page that is not allocated.
  __attribute__((noinline)) void set_new(int i, const T &v) {
    size_t p = (size_t)i >> kPageBits;
    size_t table = table_for(p);
    if ((allocated_pages_ + 1) * kPageBytes + table * sizeof(T *) >
        kFreeBytes + written_ * kBytesPerWrite) {
      aside_[i] = v;
      return;
    }
    allocate_page(p);
    pages_[p][i & (kPage - 1)] = v;
  }

  __attribute__((noinline)) T get_aside(int i) const {
    auto it = aside_.find(i);
    return it == aside_.end() ? fill_ : it->second;
  }

  // The capacity of the table of pages once it has room for page p.
  size_t table_for(size_t p) const {
    size_t c = pages_.capacity();
    return p < c ? c : std::max(p + 1, 2 * c);
  }

  // Allocates page p, filled, with the elements kept aside for it.
  void allocate_page(size_t p) {
    if (p >= pages_.size()) {
      pages_.reserve(table_for(p));
      pages_.resize(p + 1, nullptr);
    }
    T *page = pages_[p] = new_page();
    allocated_pages_++;
    std::fill(page, page + kPage, fill_);
    auto it = aside_.lower_bound((int)(p << kPageBits));
    while (it != aside_.end() && (size_t)it->first >> kPageBits == p) {
      page[it->first & (kPage - 1)] = it->second;
      it = aside_.erase(it);
    }
  }

  T *new_page() {
    if (separate_bytes_ < kSeparateUpTo || kPageBytes > kBlock) {
      separate_.emplace_back(new T[kPage]);
      separate_bytes_ += kPageBytes;
      return separate_.back().get();
    }
    if (block_left_ < kPageBytes) {
      void *b = aligned_alloc(kBlock, kBlock);
      if (!b) out_of_memory();  // throws
#ifdef MADV_HUGEPAGE
      madvise(b, kBlock, MADV_HUGEPAGE);  // only a hint
#endif
      blocks_.emplace_back(b);
      block_next_ = (char *)b;
      block_left_ = kBlock;
    }
    T *page = reinterpret_cast<T *>(block_next_);
    block_next_ += kPageBytes;
    block_left_ -= kPageBytes;
    return page;
  }

  T fill_;
  std::vector<T *> pages_;
  size_t allocated_pages_ = 0;
  size_t written_ = 0;  // calls of set()
  std::map<int, T> aside_;
  std::vector<std::unique_ptr<T[]>> separate_;
  size_t separate_bytes_ = 0;
  std::vector<std::unique_ptr<void, Free>> blocks_;
  char *block_next_ = nullptr;
  size_t block_left_ = 0;
};

// hedges: the vertex list of every record, by hyperedge index. When k+1
// vertex numbers (and a mark for an unused place) fit in 32 bits, as they
// do for every input of a size worth speeding up, the list itself is packed
// into one word; otherwise its rank is kept and unranked on demand.
class Hedges {
 public:
  // Chooses the layout for nv vertices and lists of up to k+1 of them.
  void init(int nv, int k) {
    bits_ = 1;
    while (bits_ < 31 && (1ll << bits_) <= nv) bits_++;  // values 0..nv, nv = unused
    packed_ = (int64_t)(k + 1) * bits_ <= 32;
    nv_ = nv;
    size_ = k + 1;
  }
  void add(int rank, const IntVec &sorted) {
    uint32_t word = (uint32_t)rank;
    if (packed_) {
      word = 0;
      for (int i = 0; i < size_; i++)
        word |= (uint32_t)(i < (int)sorted.size() ? sorted[i] : nv_) << (i * bits_);
    }
    words_.set(count_++, word);
  }
  int count() const { return count_; }
  // Asks for h's list ahead of its use.
  void prefetch(int h) const { __builtin_prefetch(&words_[h]); }
  // The list of h; ranks: those of the lists, for a list kept as its rank.
  void get(int h, IntVec &out, const SubsetRanks &ranks) const {
    uint32_t word = words_[h];
    if (!packed_) return ranks.unrank((int)word, out);
    out.clear();
    uint32_t mask = (uint32_t)((1ull << bits_) - 1);
    for (int i = 0; i < size_; i++) {
      int v = (int)(word >> (i * bits_) & mask);
      if (v == nv_) break;
      out.push_back(v);
    }
  }
  int size_of(int h, const SubsetRanks &ranks) const {
    uint32_t word = words_[h];
    if (!packed_) return ranks.size_of((int)word);
    uint32_t mask = (uint32_t)((1ull << bits_) - 1);
    int m = 0;
    while (m < size_ && (int)(word >> (m * bits_) & mask) != nv_) m++;
    return m;
  }
  int rank_of(int h, const SubsetRanks &ranks) const {
    if (!packed_) return (int)words_[h];
    IntVec v;
    get(h, v, ranks);
    return ranks.rank(v);
  }

 private:
  PagedArray<uint32_t, 14> words_;
  int count_ = 0;
  int bits_ = 1, nv_ = 0, size_ = 0;  // size_: the longest list, k+1
  bool packed_ = false;
};

// invhedges: from a vertex list (by its rank) back to its hyperedge index.
// A file in the usual order (by size, then lexicographic) has every record
// at the index equal to its rank; while that holds, nothing is stored.
class Invhedges {
 public:
  // Index of the record with this rank, or -1.
  int find_rank(int rank) const {
    if (identity_) return rank < count_ ? rank : -1;
    return index_.get(rank);
  }
  // Inline: the reader calls it once a record, nearly always on the first
  // branch.
  __attribute__((always_inline)) void set(int rank, int index) {
    if (identity_ && rank == index && index == count_) {
      count_++;
      return;
    }
    set_slow(rank, index);
  }
  int at_rank(int rank) const { return identity_ ? rank : index_[rank]; }
  // Once every record is in: at_rank may read any rank.
  void settle() { index_.settle(); }

 private:
  __attribute__((noinline)) void set_slow(int rank, int index) {
    if (identity_) {
      identity_ = false;
      for (int i = 0; i < count_; i++) index_.set(i, i);
    }
    index_.set(rank, index);
  }
  bool identity_ = true;
  int count_ = 0;  // while identity_: records 0..count_-1 are at their ranks
  PagedArray<int, 10> index_{-1};
};

// weights, by rank of the vertex list; weight_of(h) by hyperedge index.
class Weights {
 public:
  void set_rank(int rank, double w) { w_.set(rank, w); }
  double at_rank(int rank) const { return w_[rank]; }
  // Once every record is in: at_rank may read any rank.
  void settle() { w_.settle(); }

 private:
  PagedArray<double, 10> w_;
};
