#include "pqueue/pqueue.h"

#include <stdint.h>
#include <sys/mman.h>

#include "std/check.h"

// Asks for large pages under a big table before it is first written: the
// sifts reach all over it, and with small pages nearly every step of one
// also misses the address cache. Only a hint; nothing changes if it is
// refused.
template <class T>
static void large_pages(std::vector<T> &v, size_t n) {
  v.clear();
  v.shrink_to_fit();
  v.reserve(n);
#ifdef MADV_HUGEPAGE
  const uintptr_t kLarge = (uintptr_t)2 << 20;
  uintptr_t b = ((uintptr_t)v.data() + kLarge - 1) & ~(kLarge - 1);
  uintptr_t e = ((uintptr_t)(v.data() + n)) & ~(kLarge - 1);
  if (e > b) madvise((void *)b, e - b, MADV_HUGEPAGE);
#endif
}

void pqueue::allocate(int n) {
  large_pages(heap, n);
  large_pages(pos, n);
  heap.assign(n, Slot{0.0, 0});
  pos.assign(n, -1);
  nelems = 0;
}

void pqueue::up_heap(int i) {
  Slot x = heap[i];
  while (i > 0) {
    int p = (i - 1) / 2;
    // An item never passes a parent of equal priority.
    if (!(heap[p].priority < x.priority)) break;
    heap[i] = heap[p];
    pos[heap[i].item] = i;
    i = p;
  }
  heap[i] = x;
  pos[x.item] = i;
}

void pqueue::down_heap(int i) {
  if (i >= nelems) return;  // nothing there (a pop of the last item)
  Slot x = heap[i];
  for (;;) {
    int l = 2 * i + 1, r = 2 * i + 2;
    if (l >= nelems) break;
    // The next level's children lie together: ask for them while this
    // level is compared, so that a deep sift waits for memory less often.
    if (4 * i + 6 < nelems) {
      __builtin_prefetch(&heap[4 * i + 3]);
      __builtin_prefetch(&heap[4 * i + 6]);
    }
    // Of two children with equal priorities the right one is taken.
    int j = r;
    if (r >= nelems || heap[r].priority < heap[l].priority) j = l;
    // An item sinks below a child of equal priority.
    if (heap[j].priority < x.priority) break;
    heap[i] = heap[j];  // moves up one level; pos keeps a slot below it
    i = j;
  }
  heap[i] = x;
  pos[x.item] = i;
}

int pqueue::locate(int x) const {
  int s = pos[x];
  // Slots from nelems on hold copies of items taken out; the live slots
  // hold every queued item once.
  while (s < 0 || s >= nelems || heap[s].item != x) {
    CHECK("int pqueue::locate(int) const", s > 0);
    s = (s - 1) / 2;
  }
  pos[x] = s;
  return s;
}

void pqueue::push(int x, double p) {
  if (pos[x] == -1) {
    int s = nelems;
    heap[s] = Slot{p, x};
    pos[x] = s;
    nelems = s + 1;
    up_heap(s);
  } else {
    int s = locate(x);
    if (!(p < heap[s].priority)) {
      heap[s].priority = p;
      up_heap(s);
    }
  }
}

double pqueue::get_priority(int x) const {
  CHECK("double pqueue::get_priority(int) const", pos[x] != -1);
  return heap[locate(x)].priority;
}

void pqueue::decrease_priority(int x, double p) {
  int s = locate(x);
  if (p > heap[s].priority) return;
  heap[s].priority = p;
  down_heap(s);
}

int pqueue::pop() {
  int x = heap[0].item, last = nelems - 1;
  heap[0] = heap[last];
  pos[heap[0].item] = 0;
  pos[x] = -1;  // after the line above, so that a single item ends up absent
  nelems = last;
  down_heap(0);
  return x;
}

double pqueue::remove(int x) {
  static const char kSig[] = "double pqueue::remove(int)";
  CHECK(kSig, pos[x] != -1);
  int s = locate(x);
  double p = heap[s].priority;
  // Raised to the top and popped: the items along its path move as in any
  // pop, and later ties depend on that layout.
  heap[s].priority = 1e30;
  up_heap(s);
  CHECK(kSig, pos[x] == 0);
  int xx = pop();
  CHECK(kSig, xx == x);
  return p;
}
