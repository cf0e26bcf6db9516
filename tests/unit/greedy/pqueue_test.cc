// pqueue: the indexed max-heap. Among equal priorities the order is fixed
// by the comparisons: an item never rises past a parent of equal priority,
// sinks below a child of equal priority, and of two equal children the
// right one moves up. Those ties decide which hyperedge the greedy loop
// picks, so the cases below check exact slot layouts and pop orders.
#include "greedy/pqueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "apps/greedy_htree/check_lines.h"
#include "base/error.h"

namespace {

using Items = std::vector<int>;

// A queue of room n with the items 0..count-1 pushed in order, all with priority p.
void fill_equal(pqueue &q, int n, int count, double p) {
  q.allocate(n);
  for (int x = 0; x < count; x++) q.push(x, p);
}

Items pop_all(pqueue &q) {
  Items out;
  while (!q.empty()) out.push_back(q.pop());
  return out;
}

TEST(Pqueue, EqualPrioritiesPopInTieOrder) {
  struct Case {
    int count;
    Items order;
  } cases[] = {
      {1, {0}},
      {3, {0, 1, 2}},
      {4, {0, 2, 1, 3}},
      {7, {0, 2, 5, 6, 4, 1, 3}},
  };
  for (const Case &c : cases) {
    pqueue q;
    fill_equal(q, c.count, c.count, 1.5);
    EXPECT_EQ(pop_all(q), c.order) << c.count << " items";
  }
}

TEST(Pqueue, EqualPushStaysBelowItsParent) {
  pqueue q;
  fill_equal(q, 4, 4, 2.0);
  EXPECT_EQ(q.slots(), (Items{0, 1, 2, 3}));
  EXPECT_EQ(q.top(), 0);
  EXPECT_EQ(q.top_priority(), 2.0);
  EXPECT_EQ(q.size(), 4);
}

TEST(Pqueue, HigherPushRisesPastStrictlyLowerParents) {
  pqueue q;
  q.allocate(5);
  q.push(0, 5);
  q.push(1, 4);
  q.push(2, 3);
  q.push(3, 2);
  q.push(4, 4.5);  // slot 4, parent slot 1 (item 1, 4) is lower, root (5) is not
  EXPECT_EQ(q.slots(), (Items{0, 4, 2, 3, 1}));
}

// Lowering the top to its own priority still sifts it: it sinks below the
// right one of two equal children.
TEST(Pqueue, DecreaseToSamePrioritySinksTheTop) {
  pqueue q;
  fill_equal(q, 3, 3, 1.0);
  q.decrease_priority(0, 1.0);
  EXPECT_EQ(q.slots(), (Items{2, 1, 0}));
  EXPECT_EQ(q.get_priority(0), 1.0);
}

TEST(Pqueue, DecreaseSinksPastHigherChildren) {
  pqueue q;
  q.allocate(4);
  q.push(0, 9);
  q.push(1, 6);
  q.push(2, 7);
  q.push(3, 5);
  ASSERT_EQ(q.slots(), (Items{0, 1, 2, 3}));
  // Item 0 goes to 4: it swaps with item 2, the higher child, and stops in
  // slot 2, which has no children.
  q.decrease_priority(0, 4);
  EXPECT_EQ(q.slots(), (Items{2, 1, 0, 3}));
  // Item 1 (slot 1) goes to 3: its only child, item 3 (5), moves up.
  q.decrease_priority(1, 3);
  EXPECT_EQ(q.slots(), (Items{2, 3, 0, 1}));
}

TEST(Pqueue, DecreaseWithHigherValueChangesNothing) {
  pqueue q;
  q.allocate(3);
  q.push(0, 5);
  q.push(1, 3);
  q.push(2, 3);
  q.decrease_priority(1, 10);
  q.decrease_priority(0, 7);
  EXPECT_EQ(q.get_priority(1), 3.0);
  EXPECT_EQ(q.get_priority(0), 5.0);
  EXPECT_EQ(q.slots(), (Items{0, 1, 2}));
}

TEST(Pqueue, PushOfPresentItem) {
  pqueue q;
  q.allocate(4);
  q.push(0, 5);
  q.push(1, 4);
  q.push(2, 3);
  q.push(3, 2);
  ASSERT_EQ(q.slots(), (Items{0, 1, 2, 3}));

  q.push(1, 1);  // lower: nothing changes, not even the priority
  EXPECT_EQ(q.get_priority(1), 4.0);
  EXPECT_EQ(q.slots(), (Items{0, 1, 2, 3}));

  q.push(3, 4.5);  // passes item 1 (4), stops below item 0 (5)
  EXPECT_EQ(q.slots(), (Items{0, 3, 2, 1}));
  EXPECT_EQ(q.get_priority(3), 4.5);

  q.push(3, 5);  // equal to its parent: the priority is set, the item stays
  EXPECT_EQ(q.slots(), (Items{0, 3, 2, 1}));
  EXPECT_EQ(q.get_priority(3), 5.0);

  q.push(3, 6);
  EXPECT_EQ(q.slots(), (Items{3, 0, 2, 1}));
  EXPECT_EQ(q.size(), 4);
}

// remove raises the item to the top and pops it, so the last item is
// sifted down from the root; of 0, 1, 2 with equal priorities, 0 and 2 stay
// in that order.
TEST(Pqueue, RemoveGoesThroughTheTop) {
  pqueue q;
  fill_equal(q, 3, 3, 2.5);
  EXPECT_EQ(q.remove(1), 2.5);
  EXPECT_EQ(q.slots(), (Items{0, 2}));
  EXPECT_FALSE(q.contains(1));
  EXPECT_TRUE(q.contains(0));
  EXPECT_EQ(q.get_priority(2), 2.5);
}

TEST(Pqueue, RemoveOfTheTopBehavesLikePop) {
  pqueue a, b;
  for (pqueue *q : {&a, &b}) {
    q->allocate(6);
    for (int x = 0; x < 6; x++) q->push(x, x % 2 ? 1.0 : 2.0);
  }
  int top = a.top();
  EXPECT_EQ(a.remove(top), 2.0);
  EXPECT_EQ(b.pop(), top);
  EXPECT_EQ(a.slots(), b.slots());
  EXPECT_EQ(pop_all(a), pop_all(b));
}

TEST(Pqueue, PopOfOnlyItemLeavesItAbsent) {
  pqueue q;
  q.allocate(5);
  q.push(4, 1.0);
  EXPECT_EQ(q.pop(), 4);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.size(), 0);
  EXPECT_FALSE(q.contains(4));
  q.push(4, 2.0);  // absent again, so this is a fresh insertion
  EXPECT_EQ(q.get_priority(4), 2.0);
}

// The site and the condition of the invariant that a call breaks, from the
// InternalError it throws, and the line greedy_htree prints for it;
// "none" when it throws nothing.
struct Broken {
  CheckSite site;
  std::string what, line;
};
template <class F>
Broken broken(F f) {
  try {
    f();
  } catch (const InternalError &e) {
    EXPECT_EQ(e.error().kind, Error::internal);
    EXPECT_FALSE(e.error().cross_check);
    return {e.error().site, e.error().what, check_line("greedy_htree", e.error())};
  }
  return {CheckSite::none, "none", ""};
}

// Whether b is the check at site whose condition is cond, and whose line
// names the function and the condition as the tool always has.
void expect_broken(const Broken &b, CheckSite site, const std::string &cond,
                   const std::string &function) {
  EXPECT_EQ(b.site, site);
  EXPECT_EQ(b.what, "`" + cond + "' does not hold");
  EXPECT_NE(b.line.find(": " + function + ": Assertion `" + cond + "' failed."), std::string::npos)
      << b.line;
}

TEST(Pqueue, AbsentItemBreaksAnInvariant) {
  pqueue q;
  q.allocate(3);
  q.push(1, 1.0);
  EXPECT_EQ(q.pop(), 1);
  expect_broken(broken([&] { q.remove(1); }), CheckSite::queue_absent_remove, "pos[x] != -1",
                "double pqueue::remove(int)");
  expect_broken(broken([&] { q.get_priority(1); }), CheckSite::queue_absent_priority,
                "pos[x] != -1", "double pqueue::get_priority(int) const");
  expect_broken(broken([&] { q.remove(2); }), CheckSite::queue_absent_remove, "pos[x] != -1",
                "double pqueue::remove(int)");
  // The queue is still usable afterwards.
  q.push(2, 3.0);
  EXPECT_EQ(q.pop(), 2);
}

// The removed item is raised to +infinity, so it passes a top of any
// finite priority, however large.
TEST(Pqueue, RemovePassesAHugeTop) {
  for (double top : {1e30, 1e300, std::numeric_limits<double>::max()}) {
    pqueue q;
    q.allocate(3);
    q.push(0, top);
    q.push(1, 1.0);
    q.push(2, 1e30);
    EXPECT_EQ(q.remove(1), 1.0) << top;
    EXPECT_FALSE(q.contains(1));
    EXPECT_EQ(q.remove(2), 1e30) << top;
    EXPECT_EQ(q.slots(), Items({0}));
    EXPECT_EQ(q.top_priority(), top);
  }
}

// Only a top at +infinity itself, which no finite weights give, keeps the
// removed item from reaching slot 0.
TEST(Pqueue, RemoveBelowAnInfiniteTopBreaksAnInvariant) {
  pqueue q;
  q.allocate(2);
  q.push(0, std::numeric_limits<double>::infinity());
  q.push(1, 1.0);
  expect_broken(broken([&] { q.remove(1); }), CheckSite::queue_remove_not_top, "pos[x] == 0",
                "double pqueue::remove(int)");
}

// Random operations with few distinct priorities (many ties) against a map
// of item -> priority that applies the rules of each operation: after every
// step the queue holds the same items with the same priorities, no slot
// outranks its parent, and pop takes an item of the highest priority.
TEST(Pqueue, RandomOperationsKeepTheHeapAndTheContents) {
  const int n = 40;
  std::mt19937 rng(12345);
  pqueue q;
  q.allocate(n);
  std::map<int, double> model;
  auto pick = [&](int m) { return (int)(rng() % m); };
  for (int step = 0; step < 20000; step++) {
    int x = pick(n);
    double p = pick(6);
    int op = pick(4);
    if (op == 0) {
      q.push(x, p);
      if (!model.count(x) || !(p < model[x])) model[x] = p;
    } else if (op == 1 && model.count(x)) {
      q.decrease_priority(x, p);
      if (!(p > model[x])) model[x] = p;
    } else if (op == 2 && model.count(x)) {
      ASSERT_EQ(q.remove(x), model[x]);
      model.erase(x);
    } else if (op == 3 && !model.empty()) {
      double best = -1;
      for (auto &e : model) best = std::max(best, e.second);
      int y = q.pop();
      ASSERT_TRUE(model.count(y));
      ASSERT_EQ(model[y], best) << "step " << step;
      model.erase(y);
    }

    ASSERT_EQ(q.size(), (int)model.size());
    for (int y = 0; y < n; y++) {
      ASSERT_EQ(q.contains(y), model.count(y) == 1) << "item " << y << ", step " << step;
      if (model.count(y)) {
        ASSERT_EQ(q.get_priority(y), model[y]);
      }
    }
    Items s = q.slots();
    for (size_t i = 1; i < s.size(); i++)
      ASSERT_FALSE(q.get_priority(s[(i - 1) / 2]) < q.get_priority(s[i])) << "slot " << i;
  }
}

// A plain array heap that records every item's slot at every move, with the
// same tie rules, as a model of the exact layout. The queue under test skips
// recording the items that a sift moves up; long runs of pops followed by
// decreases, raises and removals of such items must leave the same slots.
class PlainHeap {
 public:
  explicit PlainHeap(int n) : pos_(n, -1) {}
  void push(int x, double p) {
    if (pos_[x] == -1) {
      slot_.push_back({p, x});
      pos_[x] = (int)slot_.size() - 1;
      up(pos_[x]);
    } else if (!(p < slot_[pos_[x]].first)) {
      slot_[pos_[x]].first = p;
      up(pos_[x]);
    }
  }
  void decrease(int x, double p) {
    if (p > slot_[pos_[x]].first) return;
    slot_[pos_[x]].first = p;
    down(pos_[x]);
  }
  int pop() {
    int x = slot_[0].second;
    slot_[0] = slot_.back();
    pos_[slot_[0].second] = 0;
    slot_.pop_back();
    pos_[x] = -1;
    if (!slot_.empty()) down(0);
    return x;
  }
  double remove(int x) {
    double p = slot_[pos_[x]].first;
    slot_[pos_[x]].first = std::numeric_limits<double>::infinity();
    up(pos_[x]);
    pop();
    return p;
  }
  bool contains(int x) const { return pos_[x] != -1; }
  Items slots() const {
    Items s;
    for (auto &e : slot_) s.push_back(e.second);
    return s;
  }

 private:
  void place(int i, std::pair<double, int> e) {
    slot_[i] = e;
    pos_[e.second] = i;
  }
  void up(int i) {
    auto e = slot_[i];
    while (i > 0 && slot_[(i - 1) / 2].first < e.first) {
      place(i, slot_[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
    place(i, e);
  }
  void down(int i) {
    auto e = slot_[i];
    int n = (int)slot_.size();
    for (;;) {
      int l = 2 * i + 1, r = l + 1;
      if (l >= n) break;
      int j = r < n && !(slot_[r].first < slot_[l].first) ? r : l;
      if (slot_[j].first < e.first) break;
      place(i, slot_[j]);
      i = j;
    }
    place(i, e);
  }
  std::vector<std::pair<double, int>> slot_;
  std::vector<int> pos_;
};

TEST(Pqueue, LayoutMatchesAHeapThatRecordsEveryMove) {
  const int n = 300;
  std::mt19937 rng(777);
  auto pick = [&](int m) { return (int)(rng() % m); };
  for (int round = 0; round < 20; round++) {
    pqueue q;
    q.allocate(n);
    PlainHeap model(n);
    for (int x = 0; x < n; x++) {
      double p = pick(5);
      q.push(x, p);
      model.push(x, p);
    }
    for (int step = 0; step < 3000 && q.size() > 0; step++) {
      int op = pick(10), x = pick(n);
      double p = pick(5);
      if (op < 5) {
        ASSERT_EQ(q.pop(), model.pop());
      } else if (op < 7 && q.contains(x)) {
        q.decrease_priority(x, p);
        model.decrease(x, p);
      } else if (op < 8 && q.contains(x)) {
        ASSERT_EQ(q.remove(x), model.remove(x));
      } else if (op < 10) {
        q.push(x, p);
        model.push(x, p);
      }
      ASSERT_EQ(q.slots(), model.slots()) << "round " << round << ", step " << step;
    }
  }
}

// Pops of a large heap overlap their sift downs, finishing them only when
// something other than a pop needs the heap. Long runs of pops from a deep
// heap, with and without ties, broken by the other operations and run down
// to the last item (overlapping all the way, or only while the heap is
// large), must give the same items and leave the same slots as popping one
// by one.
TEST(Pqueue, OverlappingPopsMatchPopsOneByOne) {
  const int n = 100000;
  std::mt19937 rng(4242);
  auto pick = [&](int m) { return (int)(rng() % m); };
  struct Case {
    int distinct, from;
  };
  for (Case c : {Case{3, 0}, Case{3, 1000}, Case{1 << 30, 0}, Case{1 << 30, 1000}}) {
    int distinct = c.distinct, from = c.from;
    pqueue q;
    q.allocate(n);
    q.overlap_pops_from(from);
    PlainHeap model(n);
    for (int x = 0; x < n; x++) {
      double p = pick(distinct);
      q.push(x, p);
      model.push(x, p);
    }
    int size = n;
    for (int run = 0; size > 0; run++) {
      int pops = run % 10 == 9 ? size : 1 + pick(run < 30 ? 5000 : 40);
      for (int i = 0; i < pops && size > 0; i++, size--) {
        int expect = model.pop();
        ASSERT_EQ(q.top(), expect) << "distinct " << distinct << ", run " << run << ", pop " << i;
        ASSERT_EQ(q.pop(), expect);
      }
      ASSERT_EQ(q.size(), size);
      if (size == 0) break;
      int x = pick(n);
      double p = pick(distinct);
      switch (pick(4)) {
        case 0:
          if (q.contains(x)) {
            q.decrease_priority(x, p);
            model.decrease(x, p);
          }
          break;
        case 1:
          if (q.contains(x)) {
            ASSERT_EQ(q.remove(x), model.remove(x));
            size--;
          }
          break;
        case 2:
          if (!q.contains(x)) size++;
          q.push(x, p);
          model.push(x, p);
          break;
        default: ASSERT_EQ(q.contains(x), model.contains(x));
      }
      if (run % 7 == 0) {
        ASSERT_EQ(q.slots(), model.slots()) << "run " << run;
      }
    }
    ASSERT_TRUE(q.empty());
  }
}

}  // namespace
