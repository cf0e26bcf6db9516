#include "pqueue/pqueue.h"

#include "std/check.h"

void pqueue::allocate(int n) {
  heap.assign(n, 0);
  priority.assign(n, 0.0);
  pos.assign(n, -1);
  nelems = 0;
}

void pqueue::up_heap(int i) {
  while (i > 0) {
    int p = (i - 1) / 2, x = heap[i], y = heap[p];
    if (!(priority[y] < priority[x])) return;
    heap[i] = y;
    heap[p] = x;
    pos[x] = p;
    pos[y] = i;
    i = p;
  }
}

void pqueue::down_heap(int i) {
  while (i < nelems) {
    int l = 2 * i + 1, r = 2 * i + 2;
    if (l >= nelems) return;
    int j = r;
    if (r >= nelems || priority[heap[r]] < priority[heap[l]]) j = l;
    int x = heap[i], y = heap[j];
    if (priority[y] < priority[x]) return;
    heap[i] = y;
    heap[j] = x;
    pos[x] = j;
    pos[y] = i;
    i = j;
  }
}

void pqueue::push(int x, double p) {
  if (pos[x] == -1) {
    int s = nelems;
    pos[x] = s;
    heap[s] = x;
    priority[x] = p;
    nelems = s + 1;
    up_heap(s);
  } else if (!(p < priority[x])) {
    priority[x] = p;
    up_heap(pos[x]);
  }
}

double pqueue::get_priority(int x) const {
  CHECK("double pqueue::get_priority(int) const", pos[x] != -1);
  return priority[x];
}

void pqueue::decrease_priority(int x, double p) {
  if (p > priority[x]) return;
  priority[x] = p;
  down_heap(pos[x]);
}

int pqueue::pop() {
  int x = heap[0], last = nelems - 1, y = heap[last];
  heap[0] = y;
  heap[last] = x;
  pos[y] = 0;
  pos[x] = -1;
  nelems = last;
  down_heap(0);
  return x;
}

double pqueue::remove(int x) {
  static const char kSig[] = "double pqueue::remove(int)";
  CHECK(kSig, pos[x] != -1);
  double p = priority[x];
  priority[x] = 1e30;
  up_heap(pos[x]);
  CHECK(kSig, pos[x] == 0);
  int xx = pop();
  CHECK(kSig, xx == x);
  return p;
}
