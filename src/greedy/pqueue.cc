#include "greedy/pqueue.h"

#include <limits.h>
#include <stdint.h>

#include <sys/mman.h>
#include <algorithm>
#include <limits>

#include "base/error.h"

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
  nflight = 0;  // what a queue used before had under way is void
}

void pqueue::up_heap(int i) {
  settle();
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
  settle();
  if (i >= nelems) return;  // nothing there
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
  settle();
  int s = pos[x];
  // Slots from nelems on hold copies of items taken out; the live slots
  // hold every queued item once.
  while (s < 0 || s >= nelems || heap[s].item != x) {
    ENSURE(CheckSite::queue_locate, s > 0);
    s = (s - 1) / 2;
  }
  pos[x] = s;
  return s;
}

void pqueue::push(int x, double p) {
  settle();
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
  ENSURE(CheckSite::queue_absent_priority, pos[x] != -1);
  return heap[locate(x)].priority;
}

void pqueue::decrease_priority(int x, double p) {
  int s = locate(x);
  if (p > heap[s].priority) return;
  heap[s].priority = p;
  down_heap(s);
}

// Whether slot a is slot b or one of the slots above it.
static inline bool on_path(int a, int b) {
  int la = 31 - __builtin_clz((unsigned)a + 1), lb = 31 - __builtin_clz((unsigned)b + 1);
  return la <= lb && (((unsigned)b + 1) >> (lb - la)) == (unsigned)a + 1;
}

inline bool pqueue::run(Sift &f, int n) const {
  // On locals: stores into the heap could otherwise be taken to change f.
  Slot *h = heap.data();
  const Slot x = f.x;
  const int bound = f.bound;
  int i = f.i, steps = 0;
  for (; steps < n; steps++) {
    int l = 2 * i + 1, r = l + 1;
    if (l >= bound) goto place;
    // The same choices as down_heap.
    int j = r;
    if (r >= bound || h[r].priority < h[l].priority) j = l;
    if (h[j].priority < x.priority) goto place;
    h[i] = h[j];
    i = j;
    // What the next two steps read: the children of j's children.
    if (4 * i + 6 < bound) {
      __builtin_prefetch(&h[4 * i + 3]);
      __builtin_prefetch(&h[4 * i + 6]);
    }
  }
  f.i = i;
  f.level += steps;
  return true;
place:
  h[i] = x;
  pos[x.item] = i;
  f.i = -1;
  return false;
}

void pqueue::advance(int a) const {
  Sift &f = flight[a];
  // The nearest unfinished earlier sift must be below the children that f
  // reads; the ones before it are below it.
  for (int b = a - 1; b >= 0; b--) {
    while (flight[b].i >= 0 && flight[b].level < f.level + 2) advance(b);
    if (flight[b].i >= 0) break;
  }
  run(f, 1);
}

void pqueue::settle() const {
  for (int a = 0; a < nflight; a++)
    if (flight[a].i >= 0) run(flight[a], INT_MAX);
  nflight = 0;
}

int pqueue::pop() {
  if (nelems < overlap_from) {
    // A heap this small stays in the caches, where overlapping costs more
    // than it saves.
    settle();
    int x = heap[0].item, last = nelems - 1;
    heap[0] = heap[last];
    pos[heap[0].item] = 0;
    pos[x] = -1;  // after the line above, so that a single item ends up absent
    nelems = last;
    down_heap(0);
    return x;
  }
  // Room at the top: every unfinished sift two levels on, earliest first.
  // Each is at least a level below the next, and the earlier one has moved
  // first, so none comes near the slots of another. The last slot is read
  // now, so no sift may still come to it: one still on its way there goes
  // on at once (which only widens its lead on the later ones; and a sift
  // off that way never comes back to it).
  int last = nelems - 1;
  for (int a = 0; a < nflight; a++) {
    if (flight[a].i >= 0) run(flight[a], 2);
    while (flight[a].i >= 0 && on_path(flight[a].i, last)) advance(a);
  }
  int kept = 0;
  for (int a = 0; a < nflight; a++)
    if (flight[a].i >= 0) {
      if (kept != a) flight[kept] = flight[a];
      kept++;
    }
  nflight = kept;
  if (nflight == kMaxFlight) {
    run(flight[0], INT_MAX);
    std::copy(flight + 1, flight + nflight, flight);
    nflight--;
  }

  int x = heap[0].item;
  heap[0] = heap[last];
  // The last item's slot is recorded where its sift ends; until then only
  // contains() looks at pos, and its entry is not -1.
  pos[x] = -1;
  nelems = last;
  if (last > 0) {
    // The entries of pos that the sift ends on and the next pop clears are
    // far apart in a big table: ask for them now, while the caller works.
    __builtin_prefetch(&pos[heap[0].item], 1);
    // Two levels now, so that the top is in place for the caller and the
    // next pop can start at once; the sift before is at least two lower.
    flight[nflight] = Sift{heap[0], 0, 0, last};
    run(flight[nflight++], 2);
    __builtin_prefetch(&pos[heap[0].item], 1);
  }
  return x;
}

double pqueue::remove(int x) {
  ENSURE(CheckSite::queue_absent_remove, pos[x] != -1);
  int s = locate(x);  // finishes the pops under way first
  double p = heap[s].priority;
  // Raised to the top and popped: the items along its path move as in any
  // pop, and later ties depend on that layout.
  // Above every priority a queue can hold (they are finite), so it passes
  // every parent.
  heap[s].priority = std::numeric_limits<double>::infinity();
  up_heap(s);
  ENSURE(CheckSite::queue_remove_not_top, pos[x] == 0);
  int xx = pop();
  ENSURE(CheckSite::queue_remove_other, xx == x);
  return p;
}
