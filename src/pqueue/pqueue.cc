#include "pqueue/pqueue.h"

#include "std/check.h"

void pqueue::allocate(int n) {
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
    heap[i] = heap[j];
    pos[heap[i].item] = i;
    i = j;
  }
  heap[i] = x;
  pos[x.item] = i;
}

void pqueue::push(int x, double p) {
  if (pos[x] == -1) {
    int s = nelems;
    heap[s] = Slot{p, x};
    pos[x] = s;
    nelems = s + 1;
    up_heap(s);
  } else if (!(p < heap[pos[x]].priority)) {
    heap[pos[x]].priority = p;
    up_heap(pos[x]);
  }
}

double pqueue::get_priority(int x) const {
  CHECK("double pqueue::get_priority(int) const", pos[x] != -1);
  return heap[pos[x]].priority;
}

void pqueue::decrease_priority(int x, double p) {
  if (p > heap[pos[x]].priority) return;
  heap[pos[x]].priority = p;
  down_heap(pos[x]);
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
  double p = heap[pos[x]].priority;
  // Raised to the top and popped: the items along its path move as in any
  // pop, and later ties depend on that layout.
  heap[pos[x]].priority = 1e30;
  up_heap(pos[x]);
  CHECK(kSig, pos[x] == 0);
  int xx = pop();
  CHECK(kSig, xx == x);
  return p;
}
