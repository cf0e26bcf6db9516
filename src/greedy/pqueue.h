// pqueue: a binary max-heap over the items 0..n-1, each with a double
// priority, that knows where every item is so that any item can be read,
// re-prioritised or taken out without a search of the heap.
//
// Which of several equal items comes out first follows from the exact
// comparisons below, and it decides which hyperedge the greedy loop picks:
// an item never rises past a parent of equal priority, sinks below a child
// of equal priority, and of two equal children the right one is taken.
#pragma once

#include <vector>

class pqueue {
 public:
  pqueue() = default;
  pqueue(const pqueue &) = delete;
  pqueue &operator=(const pqueue &) = delete;

  void allocate(int n);
  // Inserts x, or raises its priority to p unless p is lower.
  void push(int x, double p);
  bool contains(int x) const { return pos[x] != -1; }
  double get_priority(int x) const;
  // Lowers the priority of x (which must be queued) and sifts it down; a p
  // above the current priority is ignored, an equal one still sifts.
  void decrease_priority(int x, double p);
  int size() const { return nelems; }
  bool empty() const { return nelems == 0; }
  int top() const { return heap[0].item; }
  double top_priority() const { return heap[0].priority; }
  int pop();
  // Takes x out wherever it stands and returns its priority. It is raised to
  // +infinity and popped, so the heap changes exactly as that does.
  double remove(int x);

  void up_heap(int i);
  void down_heap(int i);

  // The size of heap from which pops overlap their sift downs (below it
  // each pop finishes its own); for tests.
  void overlap_pops_from(int n) { overlap_from = n; }

  // The items in slot order, for tests.
  std::vector<int> slots() const {
    settle();
    std::vector<int> items;
    for (int i = 0; i < nelems; i++) items.push_back(heap[i].item);
    return items;
  }

 private:
  // A slot keeps the item's priority beside it, so that a sift reads the
  // two children of a slot from one place in memory.
  struct __attribute__((packed)) Slot {
    double priority;
    int item;
  };
  // The slot of a queued item x, found from pos[x] and recorded there.
  int locate(int x) const;

  // A pop's sift down that is still on its way: the item it carries, the
  // slot it has reached (the item there has already been copied one level
  // up) with that slot's level, and the number of items at that pop.
  struct Sift {
    Slot x;
    int i, level, bound;
  };
  // The sift downs of a run of pops overlap: each pop moves every unfinished
  // sift two levels further and asks for the slots it will read next time,
  // so that the deep levels of a large heap are read from memory while the
  // caller works, instead of one after the other. A later sift moves only
  // while every earlier one is at least two levels below it, and a pop
  // takes the last item only once no unfinished sift can still reach its
  // slot; so each sift reads and writes only slots that the earlier ones
  // are done with, and the heap goes through the same states as with one
  // pop after the other. Everything but pop, top and the counts finishes
  // the sifts first (settle), so all else sees a plain heap.
  static constexpr int kMaxFlight = 20;
  // Pops overlap from this many items on (12 MB of slots, well past the
  // per-core caches). A smaller heap stays close enough to the processor
  // that the bookkeeping costs about what it saves.
  int overlap_from = 1 << 20;
  // Moves sift f down by up to n levels; false once it has placed its
  // item (f.i is then -1).
  bool run(Sift &f, int n) const;
  // One level down for flight[a], after moving the earlier sifts that are
  // fewer than two levels below it.
  void advance(int a) const;
  void settle() const;

  mutable Sift flight[kMaxFlight];
  mutable int nflight = 0;

  mutable std::vector<Slot> heap;  // slot -> item and its priority
  // item -> -1 when not queued, else its slot or a slot below it. A sift
  // down moves every item on its way up one level without recording it
  // (a pop would otherwise write to a far place in memory at every level);
  // items move down only in up_heap, which records them, so an item is
  // always found on the way up from pos[x] to the root.
  mutable std::vector<int> pos;
  int nelems = 0;
};
